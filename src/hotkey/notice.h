#pragma once
// The notice that tells the user the summon gesture is degraded.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavo::hotkey {

struct Notice {
  std::string message;
  std::optional<std::string> action;
  bool operator==(const Notice&) const = default;
};

// {"message", "action"} with a null action when there is none.
inline nlohmann::ordered_json to_json(const Notice& n) {
  return {{"message", n.message},
          {"action", n.action ? nlohmann::ordered_json(*n.action) : nlohmann::ordered_json(nullptr)}};
}

// Managed in the app: at most one notice, empty at start.
struct NoticeState {
  std::mutex mutex;
  std::optional<Notice> notice;

  std::optional<Notice> get() {
    std::lock_guard lock(mutex);
    return notice;
  }
  std::optional<Notice> take() {
    std::lock_guard lock(mutex);
    return std::exchange(notice, std::nullopt);
  }
  void put(Notice n) {
    std::lock_guard lock(mutex);
    notice = std::move(n);
  }
};

}  // namespace kavo::hotkey
