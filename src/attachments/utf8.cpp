/*
 * Decodes, checks, walks and trims UTF-8 text. One strict test of a single sequence drives both
 * lossy decoding and validation, so the two agree on what is malformed. The code point walker
 * underneath trimming and length limiting does not test its input and relies on text that is
 * already valid. Nothing is kept between calls.
 */
#include "attachments/utf8.h"

namespace kavo::attachments {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence starting at `pos`, or the length of its
// maximal valid prefix negated (at least -1) when it is invalid.
long sequence_length(std::string_view s, size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return 1;
  int need;
  // These bounds apply to the first continuation byte only. The lead bytes below narrow them: E0
  // and F0 to rule out overlong forms, ED to rule out surrogates, F4 to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    // 80 to BF cannot start a sequence, C0 and C1 could only start overlong forms, and F5 to FF
    // lie beyond Unicode.
    return -1;
  }
  size_t j = pos + 1;
  for (int k = 0; k < need; ++k, ++j) {
    // Text cut off inside a sequence: E2 82 at the very end gives -2. The result is at least one
    // byte long, so the decoder moves forward.
    if (j >= s.size()) return -static_cast<long>(j - pos);
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < lo || c > hi) return -static_cast<long>(j - pos);
    lo = 0x80;
    hi = 0xBF;
  }
  return static_cast<long>(j - pos);
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t run = 0;  // start of the pending valid run
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    long len = sequence_length(bytes, i);
    if (len > 0) {
      i += static_cast<size_t>(len);
      continue;
    }
    // Valid bytes are copied a run at a time. For 61 E2 82 62 this appends "a" and one
    // replacement, then restarts the run at index 3.
    out.append(bytes.substr(run, i - run));
    out.append(kReplacement);
    i += static_cast<size_t>(-len);
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    long len = sequence_length(bytes, i);
    if (len < 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
  char32_t c = b & (0x3F >> extra);
  ++pos;
  for (int k = 0; k < extra && pos < text.size(); ++k, ++pos) c = (c << 6) | (text[pos] & 0x3F);
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  while (end > start) {
    // Steps back to the lead byte, so a multi-byte space such as C2 A0 is tested and removed
    // whole.
    size_t lead = end - 1;
    while (lead > start && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
    size_t probe = lead;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

size_t prefix_bytes_beyond(std::string_view text, size_t chars) {
  if (text.size() <= chars) return std::string_view::npos;  // fewer bytes than chars: fewer chars too
  size_t pos = 0;
  for (size_t n = 0; n < chars; ++n) {
    if (pos >= text.size()) return std::string_view::npos;
    next_code_point(text, pos);
  }
  // "héllo" with a limit of 2 gives 3, as é takes two bytes. With a limit of 5 the walk ends at
  // the text's end, so the answer is npos.
  return pos < text.size() ? pos : std::string_view::npos;
}

}  // namespace kavo::attachments
