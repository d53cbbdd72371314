/*
 * Cleans words one at a time and keeps those that are neither empty nor repeats of an earlier one.
 * Collapsing comes before the length cut, so dropped characters do not use up the limit. The key
 * is taken from the cut entry, so long words that differ only past the limit count as repeats.
 */
#include "vocabulary/normalize.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unordered_set>

#include "host/unicode_text.h"

namespace kavo::vocabulary {
namespace {
bool is_control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

void append(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);  // the buffer holds any one code point
  out.append(buf, static_cast<size_t>(n));
}

// Steps 1 and 2: controls dropped, white-space runs made one space, ends trimmed.
std::string collapse(const std::string& word) {
  std::string out;
  bool pending_space = false;
  int32_t i = 0;
  const auto len = static_cast<int32_t>(word.size());
  while (i < len) {
    UChar32 c;
    U8_NEXT(word.data(), i, len, c);
    // U8_NEXT gives a negative value for malformed bytes; the replacement character keeps the
    // output valid UTF-8.
    if (c < 0) c = 0xFFFD;
    if (is_control(c)) continue;  // removed, so a tab or line break joins its neighbours
    if (host::is_white_space(static_cast<char32_t>(c))) {
      // The space is written only when another character follows, so "  a  b " becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append(out, c);
  }
  return out;
}
}  // namespace

std::string lower_case_key(const std::string& word) {
  std::string out;
  // The root locale gives the same keys on every computer; Turkish rules would lower "I" to a
  // dotless letter.
  icu::UnicodeString::fromUTF8(word).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::vector<std::string> normalize_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  for (const auto& word : words) {
    // Counts kept entries, so blanks and repeats take no room.
    if (out.size() >= kMaxWords) break;
    std::string cleaned = collapse(word);
    // The cut may end on a space: 79 letters, a space and more letters leave 80 characters,
    // trimmed to 79.
    std::string entry(host::trim_white_space(host::first_code_points(cleaned, kMaxWordChars)));
    if (entry.empty()) continue;
    if (!keys.insert(lower_case_key(entry)).second) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kavo::vocabulary
