#pragma once
// The one cleaning rule of the word list, applied on every read and before
// every write.
#include <cstddef>
#include <string>
#include <vector>

namespace kavo::vocabulary {

inline constexpr size_t kMaxWords = 500;
inline constexpr size_t kMaxWordChars = 80;

// Control characters removed, white-space runs made one space, at most 80
// characters, no empty entries, no repeats by full Unicode lower-case form
// (the first spelling kept), at most 500 entries, in the given order.
std::vector<std::string> normalize_words(const std::vector<std::string>& words);

// The full Unicode lower-case mapping of UTF-8 text (not case folding).
std::string lower_case_key(const std::string& word);

}  // namespace kavo::vocabulary
