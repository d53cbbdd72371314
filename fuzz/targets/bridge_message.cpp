// A page's call as the bridge receives it: the payload text and the headers text.
#include "host/qt/bridge_message.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string headers = in.ConsumeRandomLengthString();
  host::decode_headers(headers);
  host::decode_payload(in.ConsumeRemainingBytesAsString());
  return 0;
}
