/*
 * Checks and trims UTF-8 by decoding it one code point at a time. Both public functions walk the
 * text with the same decoder, which reports the length of each sequence so that the caller knows
 * how far to step.
 */
#include "ollama/text.h"

#include <cstdint>
#include <optional>

namespace kavo::ollama {

namespace {

// Decodes the code point at `pos`; none for a malformed sequence.
std::optional<char32_t> decode(std::string_view s, size_t pos, size_t& len) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (n == 0 || pos + n > s.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  char32_t cp = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 AF decodes to 0x2F, below 0x800.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  len = n;
  return cp;
}

bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (size_t pos = 0, len = 0; pos < s.size(); pos += len)
    if (!decode(s, pos, len)) return false;
  return true;
}

std::string_view trim_unicode(std::string_view s) {
  size_t start = 0, len = 0;
  while (start < s.size()) {
    auto cp = decode(s, start, len);
    if (!cp || !white(*cp)) break;
    start += len;
  }
  // `end` stays just past the last character to keep, so text that is all white space gives an
  // empty view.
  size_t end = start, pos = start;
  while (pos < s.size()) {
    auto cp = decode(s, pos, len);
    if (!cp) {
      // A malformed byte counts as content, and stepping a single byte lets decoding pick up again
      // right after it.
      len = 1;
      end = pos + 1;
    } else if (!white(*cp)) {
      end = pos + len;
    }
    pos += len;
  }
  return s.substr(start, end - start);
}

}  // namespace kavo::ollama
