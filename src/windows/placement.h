#pragma once
// Where the two windows go: pure arithmetic on physical pixels, kept apart
// from Qt so every rule can be checked with a table of cases.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace kavo::windows {

struct WorkArea {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const WorkArea&) const = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
};

// Where the mascot's position is kept between runs: a key of a key-value store file.
inline constexpr const char* kWindowStateFile = "window-state.json";
inline constexpr const char* kMascotPositionKey = "mascot_position";

inline constexpr WorkArea kFallbackArea{0, 0, 1920, 1080};
inline constexpr int32_t kMascotEdgeInset = 24;
inline constexpr int32_t kChatGap = 8;

// The primary area when known, else the first of `areas`, else 1920 x 1080 at 0, 0.
WorkArea primary_work_area(const std::vector<WorkArea>& areas, std::optional<WorkArea> primary);

// The first area holding `p` (half-open), or none.
std::optional<WorkArea> area_containing(const std::vector<WorkArea>& areas, Point p);

// Clamps a window into `area`; a window larger than the area sits at its left or top edge.
Point clamp_into(const WorkArea& area, Point at, Size size);

// The keep-on-screen rule: clamp into the area under the window's centre, else the primary one.
Point keep_on_screen(const std::vector<WorkArea>& areas, const WorkArea& primary, Point at, Size size);

// 24 px in from the right edge of the primary area, centred vertically.
Point default_mascot_position(const WorkArea& primary, Size mascot);

// A stored {"x", "y"} with integral numbers in the signed 64-bit range, taken as 32-bit.
std::optional<Point> parse_mascot_position(const nlohmann::json& value);
nlohmann::json mascot_position_json(Point p);

// The mascot's start: the stored position when usable, else the default; kept on screen.
Point mascot_start_position(const std::optional<nlohmann::json>& stored, const std::vector<WorkArea>& areas,
                            const WorkArea& primary, Size mascot);

// The chat beside the mascot inside `area`: vertical band rule, left or right side, clamped.
Point place_chat(const WorkArea& area, Point mascot, Size mascot_size, Size chat_size);

}  // namespace kavo::windows
