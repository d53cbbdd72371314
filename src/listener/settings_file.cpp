/*
 * Turns the text of settings.json into a Settings record of which only the summon group is filled
 * in. read_settings_file finds the "settings" member and settings_from_json checks its fields one
 * by one. An absent field keeps its default, while a malformed one gives up the whole record.
 */
#include "listener/settings_file.h"

#include <algorithm>

#include "platform/atomic_file.h"

namespace kavo::listener {

namespace {

std::string trim(std::string s) {
  auto space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.back())) s.pop_back();
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), [&](unsigned char c) { return !space(c); }));
  return s;
}

}  // namespace

// Only the summon group matters to the listener. To be pointed at the settings
// subsystem's parse_settings + sanitize_settings once they are in this tree.
settings::Settings settings_from_json(const nlohmann::json& value) {
  settings::Settings s;
  if (!value.is_object()) return s;
  auto summon = value.find("summon");
  if (summon == value.end()) return s;
  // Returning a fresh record, here and below, also drops fields already read: a good mode beside a
  // bad threshold yields the defaults for both.
  if (!summon->is_object()) return {};
  if (auto m = summon->find("mode"); m != summon->end()) {
    if (*m == "longpress-k")
      s.summon.mode = settings::SummonMode::LongpressK;
    else if (*m == "chord")
      s.summon.mode = settings::SummonMode::Chord;
    else
      return {};
  }
  if (auto t = summon->find("threshold_ms"); t != summon->end()) {
    // Negative numbers, fractions and values over 32 bits are malformed and give the defaults; the
    // check on the size precedes the narrowing get below.
    if (!t->is_number_unsigned() || t->get<uint64_t>() > UINT32_MAX) return {};
    // Out of range but well formed is only pulled in: 100 becomes 250 and 5000 becomes 900.
    s.summon.threshold_ms = std::clamp(t->get<uint32_t>(), 250u, 900u);
  }
  if (auto c = summon->find("chord"); c != summon->end()) {
    if (!c->is_string()) return {};
    s.summon.chord = trim(c->get<std::string>());
    if (s.summon.chord.empty()) s.summon.chord = settings::kDefaultChord;
  }
  return s;
}

settings::Settings read_settings_file(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  if (!text) return {};
  // Without exceptions a syntax error comes back as a discarded value, tested next.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto member = doc.find("settings");
  if (member == doc.end()) return {};
  return settings_from_json(*member);
}

}  // namespace kavo::listener
