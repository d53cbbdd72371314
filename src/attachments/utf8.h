#pragma once
// UTF-8 helpers for attachment text: lossy decoding, code point walking and
// Unicode white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::attachments {

// The bytes read as UTF-8, each invalid sequence (its maximal valid prefix)
// replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The code point at `pos` of valid UTF-8; `pos` moves past it.
char32_t next_code_point(std::string_view text, size_t& pos);

void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Valid UTF-8 without white space at either end.
std::string_view trim_white_space(std::string_view text);

// Byte length of the first `chars` code points, or npos when the text has no more than that.
size_t prefix_bytes_beyond(std::string_view text, size_t chars);

}  // namespace kavo::attachments
