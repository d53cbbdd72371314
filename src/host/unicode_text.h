#pragma once
// Small UTF-8 helpers shared by the settings, the word list and the chord
// reader: white space is the Unicode White_Space property, lengths count code
// points (never bytes or UTF-16 units).
#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::host {

bool is_white_space(char32_t c);

// Removes white space at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// The first `count` code points of valid UTF-8 text.
std::string_view first_code_points(std::string_view text, size_t count);

}  // namespace kavo::host
