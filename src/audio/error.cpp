/*
 * Turns audio errors into text, with hyphenated kind names for the JSON form and enumerator names
 * for logs.
 */
#include "audio/error.h"

namespace kavo::audio {

// These strings end up in the JSON that audio_start rejects with, so changing one changes what its
// callers receive.
std::string_view kind_text(AudioErrorKind kind) {
  switch (kind) {
    case AudioErrorKind::NoDevice:
      return "no-device";
    case AudioErrorKind::PermissionDenied:
      return "permission-denied";
    case AudioErrorKind::ProbablePermissionDenied:
      return "probable-permission-denied";
    case AudioErrorKind::DeviceLost:
      return "device-lost";
    case AudioErrorKind::UnsupportedFormat:
      return "unsupported-format";
    case AudioErrorKind::Other:
      break;
  }
  // Also the answer for a value outside the enumeration.
  return "other";
}

std::string_view kind_log_name(AudioErrorKind kind) {
  switch (kind) {
    case AudioErrorKind::NoDevice:
      return "NoDevice";
    case AudioErrorKind::PermissionDenied:
      return "PermissionDenied";
    case AudioErrorKind::ProbablePermissionDenied:
      return "ProbablePermissionDenied";
    case AudioErrorKind::DeviceLost:
      return "DeviceLost";
    case AudioErrorKind::UnsupportedFormat:
      return "UnsupportedFormat";
    case AudioErrorKind::Other:
      break;
  }
  return "Other";
}

nlohmann::ordered_json to_json(const AudioError& error) {
  // The ordered type keeps insertion order, so "kind" is written before "message".
  nlohmann::ordered_json j;
  j["kind"] = std::string(kind_text(error.kind));
  j["message"] = error.message;
  return j;
}

}  // namespace kavo::audio
