// The model server's pull stream: bytes arriving in any chunks are cut into
// the same lines, and each line becomes a progress event or is skipped.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "ollama/pull.h"

using namespace kavo;

namespace {
std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  ollama::LineSplitter splitter;
  for (const auto& c : chunks) splitter.feed(c, [&](std::string_view line) { lines.emplace_back(line); });
  lines.push_back(splitter.take_rest());
  return lines;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> chunks;
  while (in.remaining_bytes() > 0) chunks.push_back(in.ConsumeRandomLengthString());
  std::string whole;
  for (const auto& c : chunks) whole += c;

  auto lines = lines_of(chunks);
  fuzz::check(lines == lines_of({whole}), "the chunking does not change the lines");
  for (const auto& line : lines)
    if (auto v = ollama::parse_pull_line(line)) ollama::pull_progress(*v).dump();
  return 0;
}
