/*
 * Passes menu ids to `handle_menu_event` and checks what the fake app records: events sent to a
 * window, or exit codes. Once `MascotListening` is in the app's state, events for the mascot page
 * are held until that page takes the launch summon; without it they go out at once.
 */
#include <gtest/gtest.h>

#include "hotkey/launch.h"
#include "hotkey/summon.h"
#include "support/fake_app.h"
#include "windows/windows.h"

namespace kavo::windows {
namespace {

TEST(MenuEvents, EachIdDoesItsOneThing) {
  struct Case {
    const char* id;
    std::vector<std::string> sent;  // "label event"
    std::vector<int> exits;
  };
  // Ids must match exactly, case included: "quit" exits with code 0 and sends nothing, while
  // "Quit" and the empty id have no effect.
  const Case cases[] = {
      {"quit", {}, {0}}, {"about", {"mascot tray:about"}, {}}, {"toggle", {"mascot tray:toggle"}, {}}, {"Quit", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    kavo::testing::FakeApp app;
    handle_menu_event(app, c.id);
    std::vector<std::string> sent;
    for (const auto& e : app.events()) {
      sent.push_back(e.target + " " + e.event);
      EXPECT_TRUE(e.payload.is_null()) << c.id;
    }
    EXPECT_EQ(sent, c.sent) << c.id;
    EXPECT_EQ(app.exit_codes, c.exits) << c.id;
  }
}

// The tray works from the start, while the mascot page is still loading: what it
// sends the page waits until the page listens, then goes in its order.
TEST(MenuEvents, WaitForTheMascotPageToListen) {
  kavo::testing::FakeApp app;
  app.state().manage(std::make_shared<hotkey::MascotListening>());
  // Lists the events recorded since the app was made, so later checks must expect the earlier ones
  // too.
  auto sent = [&] {
    std::vector<std::string> names;
    for (const auto& e : app.events()) names.push_back(e.target + " " + e.event);
    return names;
  };
  handle_menu_event(app, "toggle");
  handle_menu_event(app, "about");
  EXPECT_EQ(sent(), std::vector<std::string>{}) << "nobody would hear them yet";
  EXPECT_FALSE(hotkey::take_launch_summon_for(app, "chat"));
  EXPECT_EQ(sent(), std::vector<std::string>{}) << "only the mascot page's take opens the way";

  EXPECT_FALSE(hotkey::take_launch_summon_for(app, "mascot")) << "they are no summon of the launch";
  const std::vector<std::string> kept{"mascot tray:toggle", "mascot tray:about"};
  EXPECT_EQ(sent(), kept);
  handle_menu_event(app, "toggle");
  EXPECT_FALSE(hotkey::take_launch_summon_for(app, "mascot"));
  auto all = kept;
  all.push_back("mascot tray:toggle");
  EXPECT_EQ(sent(), all) << "once listening, at once and only once";
}

}  // namespace
}  // namespace kavo::windows
