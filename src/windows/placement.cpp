/*
 * Works out window positions from plain numbers, without touching a window or shared state. The
 * mascot's start takes the stored JSON position or the default and passes it through the
 * keep-on-screen rule, which picks a work area by the window's centre and clamps into it. The chat
 * is placed from the mascot's rectangle in an area the caller has chosen, and ends in the same
 * clamp. Sums with an area's unsigned extent are done in 64 bits before narrowing.
 */
#include "windows/placement.h"

#include <algorithm>
#include <limits>

namespace kavo::windows {

namespace {
// The largest x at which a window w wide still fits. Raising it to a.x keeps the bounds in the
// order std::clamp requires: an area 1920 wide at 0 with a window of 2000 gives -80, raised to 0.
int32_t right_limit(const WorkArea& a, int32_t w) {
  return std::max(a.x, static_cast<int32_t>(a.x + static_cast<int64_t>(a.width) - w));
}
int32_t bottom_limit(const WorkArea& a, int32_t h) {
  return std::max(a.y, static_cast<int32_t>(a.y + static_cast<int64_t>(a.height) - h));
}
bool contains(const WorkArea& a, Point p) {
  return a.x <= p.x && p.x < static_cast<int64_t>(a.x) + a.width && a.y <= p.y &&
         p.y < static_cast<int64_t>(a.y) + a.height;
}
}  // namespace

WorkArea primary_work_area(const std::vector<WorkArea>& areas, std::optional<WorkArea> primary) {
  if (primary) return *primary;
  if (!areas.empty()) return areas.front();
  return kFallbackArea;
}

std::optional<WorkArea> area_containing(const std::vector<WorkArea>& areas, Point p) {
  for (const auto& a : areas)
    if (contains(a, p)) return a;
  return std::nullopt;
}

Point clamp_into(const WorkArea& area, Point at, Size size) {
  return {std::clamp(at.x, area.x, right_limit(area, size.width)),
          std::clamp(at.y, area.y, bottom_limit(area, size.height))};
}

Point keep_on_screen(const std::vector<WorkArea>& areas, const WorkArea& primary, Point at, Size size) {
  // A stored position may lie at the edge of the 32-bit range: its centre saturates instead of wrapping.
  auto middle = [](int32_t start, int32_t extent) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(start) + extent / 2,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  Point centre{middle(at.x, size.width), middle(at.y, size.height)};
  return clamp_into(area_containing(areas, centre).value_or(primary), at, size);
}

// On a 1920 x 1080 area at 0, 0 a 184 x 184 mascot starts at 1712, 448.
Point default_mascot_position(const WorkArea& primary, Size mascot) {
  return {static_cast<int32_t>(primary.x + static_cast<int64_t>(primary.width) - mascot.width - kMascotEdgeInset),
          static_cast<int32_t>(primary.y + (static_cast<int64_t>(primary.height) - mascot.height) / 2)};
}

std::optional<Point> parse_mascot_position(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto x = value.find("x");
  auto y = value.find("y");
  if (x == value.end() || y == value.end()) return std::nullopt;
  // A floating-point value is refused even when whole, so 10.0 yields no position.
  if (!x->is_number_integer() || !y->is_number_integer()) return std::nullopt;
  // Unsigned values past the signed 64-bit range are out.
  if (x->is_number_unsigned() && x->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  if (y->is_number_unsigned() && y->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return Point{static_cast<int32_t>(x->get<int64_t>()), static_cast<int32_t>(y->get<int64_t>())};
}

nlohmann::json mascot_position_json(Point p) { return {{"x", p.x}, {"y", p.y}}; }

Point mascot_start_position(const std::optional<nlohmann::json>& stored, const std::vector<WorkArea>& areas,
                            const WorkArea& primary, Size mascot) {
  std::optional<Point> at = stored ? parse_mascot_position(*stored) : std::nullopt;
  return keep_on_screen(areas, primary, at.value_or(default_mascot_position(primary, mascot)), mascot);
}

Point place_chat(const WorkArea& area, Point mascot, Size mascot_size, Size chat_size) {
  int32_t c = mascot.y + mascot_size.height / 2;
  int32_t mid = static_cast<int32_t>(area.y + static_cast<int64_t>(area.height) / 2);
  // In the middle third of the area's height the chat is centred on the mascot; above it the top
  // edges align, below it the bottom ones. At height 1080 the band runs from 360 to 720, so a
  // 184-high mascot at y 700 has its centre at 792 and a 560-high chat goes to 324.
  int32_t band = static_cast<int32_t>(area.height / 6);
  int32_t y;
  if (c > mid + band)
    y = mascot.y + mascot_size.height - chat_size.height;
  else if (c < mid - band)
    y = mascot.y;
  else
    y = c - chat_size.height / 2;
  int32_t area_centre = static_cast<int32_t>(area.x + static_cast<int64_t>(area.width) / 2);
  // The side with more room wins, and a tie goes right.
  int32_t x = area_centre < mascot.x + mascot_size.width / 2 ? mascot.x - chat_size.width - kChatGap
                                                             : mascot.x + mascot_size.width + kChatGap;
  return clamp_into(area, {x, y}, chat_size);
}

}  // namespace kavo::windows
