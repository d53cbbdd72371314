#pragma once
// Why an audio source failed, with a sentence for the user.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kavo::audio {

enum class AudioErrorKind {
  NoDevice,
  PermissionDenied,
  ProbablePermissionDenied,
  DeviceLost,
  UnsupportedFormat,
  Other
};

// The text the pages receive ("no-device", ...).
std::string_view kind_text(AudioErrorKind kind);
// The name the logs show ("NoDevice", ...).
std::string_view kind_log_name(AudioErrorKind kind);

struct AudioError {
  std::string message;
  AudioErrorKind kind = AudioErrorKind::Other;
  bool operator==(const AudioError&) const = default;
};

// {"kind": text, "message": message}, kind first.
nlohmann::ordered_json to_json(const AudioError& error);

}  // namespace kavo::audio
