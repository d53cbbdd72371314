// The mascot's remembered position from window-state.json, placed on a
// fuzzed set of monitors; the mascot and the chat must land on a work area.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "host/kv_store.h"
#include "windows/placement.h"

using namespace kavo;
using windows::Point;
using windows::Size;
using windows::WorkArea;

namespace {

// Monitors as a desktop can have them; the stored file is what is hostile.
WorkArea area(FuzzedDataProvider& in) {
  return {in.ConsumeIntegralInRange<int32_t>(-65536, 65536), in.ConsumeIntegralInRange<int32_t>(-65536, 65536),
          in.ConsumeIntegralInRange<uint32_t>(0, 32768), in.ConsumeIntegralInRange<uint32_t>(0, 32768)};
}

// Inside `a` as far as a window of `size` fits: at its left or top edge when it does not.
bool placed_in(const WorkArea& a, Point p, Size size) {
  auto fits = [](int64_t at, int64_t start, int64_t length, int64_t extent) {
    return at >= start && at <= std::max(start, start + length - extent);
  };
  return fits(p.x, a.x, a.width, size.width) && fits(p.y, a.y, a.height, size.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto document = host::Store::parse_document(in.ConsumeRandomLengthString()).value_or(nlohmann::json::object());
  std::vector<WorkArea> areas(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (auto& a : areas) a = area(in);
  WorkArea primary = windows::primary_work_area(areas, in.ConsumeBool() ? std::optional(area(in)) : std::nullopt);
  Size mascot{in.ConsumeIntegralInRange<int32_t>(1, 4096), in.ConsumeIntegralInRange<int32_t>(1, 4096)};
  Size chat{in.ConsumeIntegralInRange<int32_t>(1, 4096), in.ConsumeIntegralInRange<int32_t>(1, 4096)};

  std::optional<nlohmann::json> stored;
  if (auto it = document.find(windows::kMascotPositionKey); it != document.end()) stored = *it;

  Point at = windows::mascot_start_position(stored, areas, primary, mascot);
  areas.push_back(primary);
  auto home = std::find_if(areas.begin(), areas.end(), [&](const WorkArea& a) { return placed_in(a, at, mascot); });
  fuzz::check(home != areas.end(), "the mascot starts on a work area");
  fuzz::check(placed_in(*home, windows::place_chat(*home, at, mascot, chat), chat), "the chat sits on its area");
  return 0;
}
