#pragma once
// A global-shortcut facility in memory: chords "taken by another program" are
// refused, registered ones can be pressed by the test.
#include <mutex>
#include <optional>
#include <vector>

#include "hotkey/shortcuts.h"

namespace kavo::testing {

class FakeShortcuts : public hotkey::GlobalShortcuts {
 public:
  std::vector<hotkey::Shortcut> taken;
  std::optional<std::string> unregister_error;
  int register_calls = 0;

  tl::expected<void, std::string> register_shortcut(const hotkey::Shortcut& s, hotkey::ShortcutHandler h) override {
    std::lock_guard lock(mutex_);
    ++register_calls;
    for (const auto& t : taken)
      if (t == s) return tl::unexpected(std::string("the key combination is taken by another program"));
    registered_.push_back({s, std::move(h)});
    return {};
  }
  tl::expected<void, std::string> unregister_all() override {
    std::lock_guard lock(mutex_);
    if (unregister_error) return tl::unexpected(*unregister_error);
    registered_.clear();
    return {};
  }
  std::vector<hotkey::Shortcut> registered() {
    std::lock_guard lock(mutex_);
    std::vector<hotkey::Shortcut> out;
    for (auto& r : registered_) out.push_back(r.first);
    return out;
  }
  // Calls the handler of a registered chord; false when none is registered.
  bool press(const hotkey::Shortcut& s, hotkey::ShortcutState state) {
    hotkey::ShortcutHandler h;
    {
      std::lock_guard lock(mutex_);
      for (auto& r : registered_)
        if (r.first == s) h = r.second;
    }
    if (h) h(state);
    return static_cast<bool>(h);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<hotkey::Shortcut, hotkey::ShortcutHandler>> registered_;
};

}  // namespace kavo::testing
