// A page's call as the bridge receives it: the size and nesting bounds checked
// on the raw texts, then the payload and the headers decoded.
#include "host/qt/bridge_message.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "host/message_limits.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string headers = in.ConsumeRandomLengthString();
  std::string payload = in.ConsumeRemainingBytesAsString();
  if (!host::message_within_limits(payload) || !host::message_within_limits(headers)) return 0;
  host::decode_headers(headers);
  auto decoded = host::decode_payload(payload);
  // What a command may answer with: the arguments it was given.
  if (auto* args = std::get_if<host::json>(&decoded)) args->dump(-1, ' ', false, host::json::error_handler_t::replace);
  return 0;
}
