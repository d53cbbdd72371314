#include "host/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavo::host {
namespace {
// Decodes the code point at `i` and moves past it; ill-formed bytes give a
// negative value and are stepped over like one character.
UChar32 next(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  return c;
}
}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white_space(std::string_view text) {
  int32_t i = 0;
  size_t begin = text.size();
  size_t end = 0;
  while (i < static_cast<int32_t>(text.size())) {
    int32_t start = i;
    UChar32 c = next(text, i);
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) continue;
    if (begin == text.size()) begin = static_cast<size_t>(start);
    end = static_cast<size_t>(i);
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::string_view first_code_points(std::string_view text, size_t count) {
  int32_t i = 0;
  for (size_t n = 0; n < count && i < static_cast<int32_t>(text.size()); ++n) next(text, i);
  return text.substr(0, static_cast<size_t>(i));
}

}  // namespace kavo::host
