// The framework command table against the capability list: every handler must
// be reachable under a granted name, and granted names without one answer the
// plain refusal.
#include "host/qt/host_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "host/acl.h"

using namespace kavo::host;

TEST(HostCommandTable, EveryHandlerIsGrantedByTheCapabilityList) {
  std::set<std::string> granted;
  for (const auto& [name, grant] : CapabilityList::app().allowed()) granted.insert(name);
  for (const auto& [name, handler] : host_command_table()) {
    EXPECT_TRUE(granted.contains("plugin:" + name)) << name << " has a handler but no grant";
    EXPECT_NE(handler, nullptr) << name;
  }
  EXPECT_LT(host_command_table().size(), granted.size());
}

TEST(HostCommandTable, GrantedButUnimplementedNamesAnswerOnePlainSentence) {
  for (const char* name : {"menu|new", "tray|set_icon", "path|join"}) {
    EXPECT_FALSE(host_command_table().contains(std::string_view(name))) << name;
    EXPECT_FALSE(CapabilityList::app().matching(std::string("plugin:") + name, {"chat", "chat", true}).empty());
  }
  EXPECT_EQ(not_available_text("plugin:menu|new"), "Command plugin:menu|new is not available in this version of Kavo");
}
