// The model server's answers the native side reads: the version and the list
// of models it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ollama/client.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  ollama::parse_version(body);
  if (auto models = ollama::parse_tags(body))
    for (const auto& m : *models) ollama::normalize_tag(m.name);
  return 0;
}
