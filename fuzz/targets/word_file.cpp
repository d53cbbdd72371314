// A word file imported on the "My words" screen: its bytes to text, its lines
// to entries, the entries through the word list's cleaning rule.
#include "vocabulary/word_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "vocabulary/normalize.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = vocabulary::decode_word_file(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  auto words = vocabulary::normalize_words(vocabulary::word_file_entries(*text));
  fuzz::check(words.size() <= vocabulary::kMaxWords, "at most 500 words");
  fuzz::check(vocabulary::normalize_words(words) == words, "a cleaned list stays as it is when cleaned again");
  return 0;
}
