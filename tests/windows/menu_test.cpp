#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavo::windows
