/*
 * Brings a settings record within its limits and returns the changed copy. Numbers move to the
 * nearest bound, so a threshold of 100 becomes 250 and one of 2000 becomes 900. A blank device or
 * model name becomes none, while a blank chord becomes the default one.
 */
#include "settings/sanitize.h"

#include <algorithm>

#include "host/unicode_text.h"

namespace kavo::settings {
namespace {
constexpr uint32_t kMinTimeoutSeconds = 5, kMaxTimeoutSeconds = 120;
constexpr size_t kMaxDeviceChars = 200, kMaxModelIdChars = 100;

// Trimmed, cut after trimming (and not trimmed again); none when nothing remains.
std::optional<std::string> clean(const std::optional<std::string>& text, size_t max_chars) {
  if (!text) return std::nullopt;
  auto cut = host::first_code_points(host::trim_white_space(*text), max_chars);
  if (cut.empty()) return std::nullopt;
  return std::string(cut);
}
}  // namespace

Settings sanitize_settings(Settings s) {
  s.summon.threshold_ms = std::clamp(s.summon.threshold_ms, kMinThresholdMs, kMaxThresholdMs);
  s.finalPass.timeout_seconds = std::clamp(s.finalPass.timeout_seconds, kMinTimeoutSeconds, kMaxTimeoutSeconds);
  s.microphone.device = clean(s.microphone.device, kMaxDeviceChars);
  s.llm.model_id = clean(s.llm.model_id, kMaxModelIdChars);
  auto chord = host::trim_white_space(s.summon.chord);
  // The new string is complete before the assignment, so `chord` may still view the text it
  // replaces.
  s.summon.chord = chord.empty() ? std::string(kDefaultChord) : std::string(chord);
  return s;
}

}  // namespace kavo::settings
