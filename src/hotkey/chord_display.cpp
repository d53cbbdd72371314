/*
 * Rewrites a chord for display by splitting it at each plus sign, trimming the parts and joining
 * their shown names again. Each part is looked up in lower case in the name table, then tried as a
 * physical key name, then as a single character; anything else keeps its spelling.
 */
#include "hotkey/chord_display.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "host/unicode_text.h"

namespace kavo::hotkey {

namespace {

// Names must be in lower case here, because display_part lowers the part before comparing.
constexpr std::pair<std::string_view, std::string_view> kPartNames[] = {
    {"commandorcontrol", "Ctrl"},
    {"cmdorctrl", "Ctrl"},
    {"commandorctrl", "Ctrl"},
    {"cmdorcontrol", "Ctrl"},
    {"control", "Ctrl"},
    {"ctrl", "Ctrl"},
    {"super", "Win"},
    {"command", "Win"},
    {"cmd", "Win"},
    {"meta", "Win"},
    {"alt", "Alt"},
    {"option", "Alt"},
    {"shift", "Shift"},
    {"arrowup", "\u2191"},
    {"arrowdown", "\u2193"},
    {"arrowleft", "\u2190"},
    {"arrowright", "\u2192"},
    {"space", "Space"},
    {"minus", "-"},
    {"equal", "="},
    {"bracketleft", "["},
    {"bracketright", "]"},
    {"backslash", "\\"},
    {"semicolon", ";"},
    {"quote", "'"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"backquote", "`"},
};

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Case mapping as the pages do it: full, and the same in every locale.
std::string upper(std::string_view text) { return utf8(unicode(text).toUpper(icu::Locale::getRoot())); }
std::string lower(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string display_part(std::string_view part) {
  std::string low = lower(part);
  for (auto [name, shown] : kPartNames)
    if (low == name) return std::string(shown);
  // The names of physical keys, "KeyA" and "Digit1", show as their letter or digit.
  if (low.size() == 4 && low.starts_with("key") && is_ascii_lower(low[3])) return upper(low.substr(3));
  // The length check keeps longer names out: "Digit1" gives "1", while "Digit12" falls through
  // unchanged.
  if (low.size() == 6 && low.starts_with("digit") && is_ascii_digit(low[5])) return low.substr(5);
  // Counted in code points, so a lone "é" of two bytes is also raised, while "F5" stays as
  // written.
  if (host::first_code_points(part, 1).size() == part.size()) return upper(part);
  return std::string(part);
}

}  // namespace

std::string chord_display(std::string_view chord) {
  std::string out;
  for (size_t from = 0; from <= chord.size();) {
    // The last part has no plus after it, so its end is the text's end; from then becomes size + 1
    // and the loop stops. Empty parts vanish: "ctrl++k" gives "Ctrl+K".
    size_t plus = std::min(chord.find('+', from), chord.size());
    std::string_view part = host::trim_white_space(chord.substr(from, plus - from));
    from = plus + 1;
    if (part.empty()) continue;
    if (!out.empty()) out += '+';
    out += display_part(part);
  }
  return out;
}

}  // namespace kavo::hotkey
