#include "host/acl.h"

#include <gtest/gtest.h>

using namespace kavo::host;

TEST(CapabilityList, HasTheGrantedCommandsForBothWindowsOnly) {
  const auto& list = CapabilityList::app();
  EXPECT_EQ(list.allowed_count(), 104u);
  int scoped = 0;
  for (const auto& [name, g] : list.allowed()) {
    EXPECT_EQ(g.windows, (std::vector<std::string>{"chat", "mascot"})) << name;
    if (g.scope_id) ++scoped;
  }
  EXPECT_EQ(scoped, 5);
  EXPECT_TRUE(std::is_sorted(list.allowed().begin(), list.allowed().end(),
                             [](auto& a, auto& b) { return a.first < b.first; }));
}

TEST(CapabilityList, AccessDecisions) {
  const CallSource mascot{"mascot", "mascot", true};
  const CallSource chat{"chat", "chat", true};
  const CallSource other{"settings", "settings", true};
  const CallSource foreign{"chat", "chat", false};
  struct Case {
    const char* name;
    CallSource source;
    AccessDecision::Kind kind;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", mascot, AccessDecision::HostCommand},
      {"plugin:window|set_position", mascot, AccessDecision::Refused},
      {"plugin:window|set_position", chat, AccessDecision::Refused},
      {"plugin:store|get", chat, AccessDecision::Refused},
      {"plugin:log|log", chat, AccessDecision::Refused},
      {"plugin:global-shortcut|register", chat, AccessDecision::Refused},
      {"plugin:app|version", chat, AccessDecision::HostCommand},
      {"plugin:app|exit", chat, AccessDecision::Refused},
      {"plugin:dialog|message", mascot, AccessDecision::HostCommand},
      {"plugin:http|fetch", chat, AccessDecision::HostCommand},
      {"plugin:app|version", other, AccessDecision::Refused},
      {"plugin:app|version", foreign, AccessDecision::Refused},
      {"get_settings", chat, AccessDecision::AppCommand},
      {"no_such_command", mascot, AccessDecision::AppCommand},
      {"get_settings", foreign, AccessDecision::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" from ") + c.source.window + (c.source.local ? "" : " (foreign)"));
    auto d = decide_access(c.name, c.source);
    EXPECT_EQ(d.kind, c.kind);
    if (d.kind == AccessDecision::Refused) EXPECT_EQ(d.refusal, std::string("Command ") + c.name + " not allowed by ACL");
  }
}

TEST(FetchScope, OnlyTheLocalServer) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:11434/api/chat", true},
      {"http://127.0.0.1:11434/api/generate", true},
      {"http://127.0.0.1:11434", true},
      {"http://127.0.0.1:11434/", true},
      {"http://127.0.0.1:11434/api/tags?x=1#f", true},
      {"HTTP://127.0.0.1:11434/api/chat", true},
      {"https://127.0.0.1:11434/api/chat", false},
      {"http://127.0.0.1:11435/api/chat", false},
      {"http://localhost:11434/api/chat", false},
      {"http://127.0.0.1/api/chat", false},
      {"http://127.0.0.1:11434@evil.example/api", false},
      {"http://user@127.0.0.1:11434/api", false},
      {"http://127.0.0.1:11434\\@evil.example/", false},
      {"http://127.0.0.1:114340/", false},
      {"http://127.0.0.1:11434 /", false},
      {"ftp://127.0.0.1:11434/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_url_allowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(fetch_scope_refusal("https://x/"), "url not allowed on the configured scope: https://x/");
}
