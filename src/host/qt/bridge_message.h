#pragma once
// What a page's call carries over the web channel, read into the dispatcher's
// terms: the payload ({"json": args} or {"bytes": base64}) and the headers.
#include <map>
#include <string>
#include <variant>

#include "host/command.h"

namespace kavo::host {

// Anything else than the two payload forms reads as an empty argument object.
std::variant<json, Bytes> decode_payload(const std::string& text);

// The string members of a JSON object; anything else is left out.
std::map<std::string, std::string> decode_headers(const std::string& text);

}  // namespace kavo::host
