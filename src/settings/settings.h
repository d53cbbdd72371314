#pragma once
// The user's settings record and its managed, locked form. Parsing, sanitising,
// the two JSON forms and the commands live beside it in this folder.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kavo::host {
class AppHandle;
}

namespace kavo::settings {

enum class SummonMode : uint8_t { LongpressK = 0, Chord = 1 };

inline constexpr const char* kDefaultChord = "CommandOrControl+Shift+K";
// How long K must be held to summon; saved values are kept within the limits.
inline constexpr uint32_t kDefaultThresholdMs = 400, kMinThresholdMs = 250, kMaxThresholdMs = 900;

struct Summon {
  SummonMode mode = SummonMode::LongpressK;
  uint32_t threshold_ms = kDefaultThresholdMs;
  std::string chord = kDefaultChord;
  bool operator==(const Summon&) const = default;
};

struct FinalPassSettings {
  bool enabled = true;
  uint32_t timeout_seconds = 20;
  bool operator==(const FinalPassSettings&) const = default;
};

struct MicrophoneSettings {
  std::optional<std::string> device;
  bool operator==(const MicrophoneSettings&) const = default;
};

struct LlmSettings {
  std::optional<std::string> model_id;
  bool operator==(const LlmSettings&) const = default;
};

struct AppearanceSettings {
  bool animations = true;
  bool operator==(const AppearanceSettings&) const = default;
};

struct Settings {
  Summon summon;
  FinalPassSettings finalPass;  // the record's one camelCase member
  MicrophoneSettings microphone;
  LlmSettings llm;
  AppearanceSettings appearance;
  bool operator==(const Settings&) const = default;
};

// The managed record: the app's current settings behind a mutex. Readers copy.
struct SettingsState {
  explicit SettingsState(Settings initial) : value(std::move(initial)) {}
  mutable std::mutex mutex;
  Settings value;

  Settings get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void replace(Settings next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }
};

// The current settings of the app, or the defaults when none are managed.
Settings current(host::AppHandle& app);

}  // namespace kavo::settings
