// Reading a page's call; only Qt Core, so it can be exercised without a display.
#include "host/qt/bridge_message.h"

#include <QByteArray>

#include "host/message_limits.h"

namespace kavo::host {

// Turns a page's JSON text into raw bytes or a JSON value: {"bytes":"aGk="} gives the bytes "hi",
// {"json":[1]} gives [1]. A string under "bytes" wins over "json". Refused or malformed text
// becomes null and so ends as an empty object.
std::variant<json, Bytes> decode_payload(const std::string& text) {
  json parsed = read_json(text, kMessageLimits).value_or(json());
  if (parsed.is_object() && parsed.contains("bytes") && parsed["bytes"].is_string()) {
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(parsed["bytes"].get<std::string>()));
    return Bytes{raw.toStdString()};
  }
  if (parsed.is_object() && parsed.contains("json")) return parsed["json"];
  return json::object();
}

std::map<std::string, std::string> decode_headers(const std::string& text) {
  std::map<std::string, std::string> headers;
  json parsed = read_json(text, kMessageLimits).value_or(json());
  if (parsed.is_object())
    for (auto& [k, v] : parsed.items())
      if (v.is_string()) headers[k] = v.get<std::string>();
  return headers;
}

}  // namespace kavo::host
