#pragma once
#include <string>
#include <string_view>

namespace kavo::stt {

// Trims; lower-cases text that has no lower-case letter at all (recognisers
// shout); makes white-space runs one space; upper-cases the first character.
std::string normalize_transcript(std::string_view text);

}  // namespace kavo::stt
