/*
 * Tidies recognised text with ICU, stepping by whole code points so that characters stored as
 * surrogate pairs stay in one piece.
 */
#include "stt/normalize.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <vector>

namespace kavo::stt {

std::string normalize_transcript(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Split at white space (which also trims).
  std::vector<icu::UnicodeString> words;
  icu::UnicodeString word;
  bool has_lower = false;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!word.isEmpty()) words.push_back(std::move(word));
      // Needed after the move too, which leaves word with unspecified content.
      word.remove();
      continue;
    }
    if (u_hasBinaryProperty(c, UCHAR_LOWERCASE)) has_lower = true;
    word.append(c);
  }
  if (!word.isEmpty()) words.push_back(std::move(word));
  if (words.empty()) return {};

  icu::UnicodeString joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) joined.append(static_cast<UChar>(' '));
    joined.append(words[i]);
  }
  // One lower-case letter anywhere keeps the case: "HELLO WORLD" ends as "Hello world", but "HELLO
  // World" stays as it is.
  if (!has_lower) joined.toLower(icu::Locale::getRoot());

  // Not empty here, as blank input returned above.
  UChar32 first = joined.char32At(0);
  icu::UnicodeString head(first);
  head.toUpper(icu::Locale::getRoot());  // full mapping: "ß" becomes "SS"
  // Skips one or two UTF-16 units.
  icu::UnicodeString rest(joined, U16_LENGTH(first));
  head.append(rest);
  std::string out;
  head.toUTF8String(out);
  return out;
}

}  // namespace kavo::stt
