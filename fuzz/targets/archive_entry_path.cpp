// The rule for a downloaded model archive's entry paths: whatever it lets
// through stays below the destination folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "models/archive.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = models::safe_entry_path(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!path) return 0;
  fuzz::check(path->is_relative() && !path->has_root_name() && !path->has_root_directory(), "the path is relative");
  for (const auto& part : *path) fuzz::check(part != "..", "no component climbs up");
  const std::filesystem::path destination("/models/dest");
  auto inside = (destination / *path).lexically_normal().lexically_relative(destination);
  fuzz::check(!inside.empty() && *inside.begin() != "..", "the entry lands below the destination");
  return 0;
}
