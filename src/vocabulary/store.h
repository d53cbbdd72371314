#pragma once
// vocabulary.json: the word list under the key "words".
#include <cstddef>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::host {
class AppHandle;
}

namespace kavo::vocabulary {

inline constexpr const char* kVocabularyFile = "vocabulary.json";
inline constexpr const char* kWordsKey = "words";
// A larger file is not read: far above any real word list.
inline constexpr size_t kMaxVocabularyFileBytes = 16u << 20;

// The stored list, normalised; empty when nothing usable is stored. Never writes.
std::vector<std::string> load_vocabulary(host::AppHandle& app);

// Writes exactly `words` at once; the error is the store's or the file system's description.
tl::expected<void, std::string> save_vocabulary(host::AppHandle& app, const std::vector<std::string>& words);

}  // namespace kavo::vocabulary
