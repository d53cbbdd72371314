/*
 * Checks the arithmetic that places the mascot and chat windows, largely through tables of
 * positions. A stored mascot position is parsed, replaced by a default if unusable, and moved into
 * a work area; the chat is placed beside the mascot and kept inside an area too. Monitors share
 * one coordinate space, so one to the left of the origin has negative x. Smaller tests cover the
 * time window for a window's own moves and the record of the chat's offset and last placement.
 */
#include "windows/placement.h"

#include <gtest/gtest.h>

#include "windows/chat_placement.h"

namespace kavo::windows {
namespace {

using nlohmann::json;

constexpr WorkArea kMain{0, 0, 1920, 1040};  // a 40 px bar at the bottom
constexpr WorkArea kRight{1920, 0, 1280, 1024};
constexpr Size kMascotSize{184, 184};
constexpr Size kChatSize{420, 560};

TEST(PrimaryWorkArea, PrefersPrimaryThenFirstThenFallback) {
  EXPECT_EQ(primary_work_area({kMain, kRight}, kRight), kRight);
  // Without a primary the first area wins, so the order of the list matters.
  EXPECT_EQ(primary_work_area({kRight, kMain}, std::nullopt), kRight);
  EXPECT_EQ(primary_work_area({}, std::nullopt), (WorkArea{0, 0, 1920, 1080}));
}

struct KeepCase {
  const char* name;
  std::vector<WorkArea> areas;
  Point at;
  Point expected;
};

TEST(KeepOnScreen, Table) {
  // The mascot's centre picks the area, then the position is clamped inside it. Half of 184 is 92,
  // so x = 1920 - 92 puts the centre at 1920, which belongs to `kRight`, and x rises to 1920. One
  // pixel less leaves the centre in `kMain`, and x drops to 1736.
  const KeepCase cases[] = {
      {"inside stays", {kMain}, {100, 200}, {100, 200}},
      {"past the right edge of its area", {kMain}, {1800, 100}, {1920 - 184, 100}},
      {"above the top", {kMain}, {300, -50}, {300, 0}},
      {"into the bottom bar", {kMain}, {300, 1000}, {300, 1040 - 184}},
      {"monitor gone: centre nowhere, primary area", {kMain}, {2500, 400}, {1920 - 184, 400}},
      {"far off to the left", {kMain}, {-5000, -5000}, {0, 0}},
      {"on the second monitor stays there", {kMain, kRight}, {2500, 400}, {2500, 400}},
      {"second monitor, clamped to its own bottom", {kMain, kRight}, {2500, 900}, {2500, 1024 - 184}},
      {"centre decides the area, half-open edge", {kMain, kRight}, {1920 - 92, 10}, {1920, 10}},
      {"one pixel left of the edge stays on the first", {kMain, kRight}, {1920 - 93, 10}, {1920 - 184, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keep_on_screen(c.areas, kMain, c.at, kMascotSize), c.expected) << c.name;
  }
}

TEST(KeepOnScreen, WindowLargerThanAreaSitsAtTopLeft) {
  WorkArea tiny{10, 20, 100, 100};
  // The window cannot fit, so the highest allowed x, 10 + 100 - 420 = -310, lies below the lowest,
  // 10. The lower bound must win, which keeps the top left corner visible.
  EXPECT_EQ(keep_on_screen({tiny}, tiny, {50, 60}, kChatSize), (Point{10, 20}));
}

TEST(DefaultMascotPosition, RightEdgeCentredVertically) {
  // The mascot keeps 24 px from the right edge: x = 1920 - 184 - 24 = 1712 and y = 856 / 2 = 428.
  EXPECT_EQ(default_mascot_position(kMain, kMascotSize), (Point{1920 - 184 - 24, (1040 - 184) / 2}));
  EXPECT_EQ(default_mascot_position({100, 50, 800, 600}, kMascotSize), (Point{100 + 800 - 184 - 24, 50 + 208}));
}

TEST(ParseMascotPosition, Table) {
  struct Case {
    const char* name;
    json value;
    std::optional<Point> expected;
  };
  // Both values must be JSON integers. One that fits 64 bits but not 32 keeps its low 32 bits, so
  // 4294967296 + 5 becomes 5; one past signed 64 bits is refused.
  const Case cases[] = {
      {"integers", json{{"x", 10}, {"y", -3}}, Point{10, -3}},
      {"fraction is unusable", json{{"x", 10.5}, {"y", 3}}, std::nullopt},
      {"whole-valued float is still a float", json{{"x", 10.0}, {"y", 3}}, std::nullopt},
      {"missing y", json{{"x", 10}}, std::nullopt},
      {"string", json{{"x", "10"}, {"y", 3}}, std::nullopt},
      {"not an object", json::array({10, 3}), std::nullopt},
      {"null", json(nullptr), std::nullopt},
      {"past signed 64 bits", json{{"x", 18446744073709551615ull}, {"y", 0}}, std::nullopt},
      {"large 64-bit number is cut to 32 bits", json{{"x", 4294967296ll + 5}, {"y", 7}}, Point{5, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mascot_position(c.value), c.expected) << c.name;
}

TEST(ParseMascotPosition, RoundTrip) {
  EXPECT_EQ(parse_mascot_position(mascot_position_json({-1200, 45})), (Point{-1200, 45}));
  EXPECT_EQ(mascot_position_json({3, 4}).dump(), R"({"x":3,"y":4})");
}

TEST(PlaceChat, Table) {
  WorkArea a{0, 0, 1920, 1080};  // mid 540, band 180
  struct Case {
    const char* name;
    Point mascot;
    Point expected;
  };
  // The mascot's centre y decides the alignment. From 540 - 180 = 360 to 540 + 180 = 720, both
  // included, the chat is centred on the mascot. At 359 the tops align at 359 - 92 = 267; at 721
  // the bottoms align at 813, so y = 813 - 560 = 253.
  const Case cases[] = {
      // Right half: the chat opens to the left, 8 px gap.
      {"centre exactly at the middle: centred", {1712, 540 - 92}, {1712 - 420 - 8, 540 - 280}},
      {"top band edge is still middle", {1712, 360 - 92}, {1712 - 420 - 8, 360 - 280}},
      {"above the band: tops aligned", {1712, 359 - 92}, {1712 - 428, 359 - 92}},
      {"bottom band edge is still middle", {1712, 720 - 92}, {1712 - 428, 720 - 280}},
      {"below the band: bottoms aligned", {1712, 721 - 92}, {1712 - 428, 721 - 92 + 184 - 560}},
      // Left half: to the right.
      {"left half opens right", {100, 448}, {100 + 184 + 8, 540 - 280}},
      {"area centre equal to mascot centre opens right", {960 - 92, 448}, {960 + 92 + 8, 260}},
      {"clamped at the top", {100, 0}, {292, 0}},
      {"bottoms aligned but clamped to the bottom", {100, 1080 - 184}, {292, 1080 - 560}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_chat(a, c.mascot, kMascotSize, kChatSize), c.expected) << c.name;
}

TEST(PlaceChat, LeftPlacementLeavingTheScreenIsClampedToTheLeftEdge) {
  // A narrow area whose centre is left of the mascot: left placement at -100 clamps to 0.
  WorkArea narrow{0, 0, 500, 1080};
  // The mascot's centre, 320 + 92 = 412, is right of the area's centre, 250, so the chat opens to
  // the left. Staying on screen outranks the gap: at x = 0 the chat overlaps the mascot.
  EXPECT_EQ(place_chat(narrow, {320, 448}, kMascotSize, kChatSize).x, 0);
}

TEST(PlaceChat, SecondMonitorUsesItsOwnArea) {
  Point m{1920 + 1280 - 184 - 24, (1024 - 184) / 2};
  Point p = place_chat(kRight, m, kMascotSize, kChatSize);
  EXPECT_EQ(p, (Point{m.x - 428, m.y + 92 - 280}));
  WorkArea left_monitor{-1280, 0, 1280, 1024};
  // The mascot's centre y is 92, well above the middle, so the tops align at 0.
  Point l = place_chat(left_monitor, {-1280 + 10, 0}, kMascotSize, kChatSize);
  EXPECT_EQ(l, (Point{-1280 + 10 + 184 + 8, 0}));
}

TEST(OwnMove, ThreeHundredMillisecondsStrict) {
  auto t0 = Clock::now();
  using std::chrono::milliseconds;
  // With no placement recorded, no move counts as the app's own.
  EXPECT_FALSE(is_own_move(std::nullopt, t0));
  EXPECT_TRUE(is_own_move(t0, t0));
  EXPECT_TRUE(is_own_move(t0, t0 + milliseconds(299)));
  EXPECT_FALSE(is_own_move(t0, t0 + milliseconds(300)));
  EXPECT_TRUE(is_own_move(t0, t0 - milliseconds(5)));  // a clock reading earlier counts as no time
}

TEST(ChatPlacementRecord, StartsEmptyAndKeepsEachField) {
  ChatPlacement p;
  EXPECT_FALSE(p.last_placed());
  EXPECT_EQ(p.offset(), (Point{0, 0}));
  p.set_offset({-428, 12});
  auto t = Clock::now();
  p.set_last_placed(t);
  EXPECT_EQ(p.offset(), (Point{-428, 12}));
  EXPECT_EQ(p.last_placed(), t);
}

}  // namespace
}  // namespace kavo::windows

namespace kavo::windows {
namespace {

TEST(MascotStartPosition, Table) {
  const WorkArea main{0, 0, 1920, 1040};
  const WorkArea second{1920, 0, 1280, 1024};
  const Size size{184, 184};
  const Point fallback{1920 - 184 - 24, (1040 - 184) / 2};
  struct Case {
    const char* name;
    std::optional<nlohmann::json> stored;
    std::vector<WorkArea> areas;
    Point expected;
  };
  // The number -2147483649 wraps to 2147483647 when cut to 32 bits, so that case clamps to the
  // bottom and not the top. At such an x, adding half the width would overflow 32 bits, so the
  // centre needs wider arithmetic.
  const Case cases[] = {
      {"nothing stored", std::nullopt, {main}, fallback},
      {"fractional x is unusable", nlohmann::json{{"x", 10.5}, {"y", 3}}, {main}, fallback},
      {"usable position kept", nlohmann::json{{"x", 40}, {"y", 50}}, {main}, {40, 50}},
      {"on a detached monitor: into the primary", nlohmann::json{{"x", 2500}, {"y", 300}}, {main}, {1920 - 184, 300}},
      {"on an attached second monitor", nlohmann::json{{"x", 2500}, {"y", 300}}, {main, second}, {2500, 300}},
      {"no monitors at all: fallback area", nlohmann::json{{"x", 5000}, {"y", 5000}}, {}, {1920 - 184, 1080 - 184}},
      {"at the end of the 32-bit range: into the primary",
       nlohmann::json{{"x", 2147483647}, {"y", -2147483649LL}},
       {main},
       {1920 - 184, 1040 - 184}},
      {"at the start of the 32-bit range: into the primary",
       nlohmann::json{{"x", -2147483648LL}, {"y", 20}},
       {main},
       {0, 20}},
  };
  for (const auto& c : cases) {
    // No primary is given, so the first area serves, or 1920 by 1080 if the list is empty: 5000
    // then clamps to 1736 and 896.
    WorkArea primary = primary_work_area(c.areas, std::nullopt);
    EXPECT_EQ(mascot_start_position(c.stored, c.areas, primary, size), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavo::windows
