/*
 * Moves the word list between the app's JSON store and memory. Loading answers a store that cannot
 * be opened, a missing key and a value of the wrong shape alike with an empty list, while saving
 * reports store errors. Only loading normalises, so callers clean the words before saving.
 */
#include "vocabulary/store.h"

#include <optional>

#include "host/app.h"
#include "vocabulary/normalize.h"

namespace kavo::vocabulary {
namespace {
// The stored list as it stands; nothing unless it is a list of strings.
std::optional<std::vector<std::string>> read_words(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> words;
  words.reserve(value.size());
  for (const auto& e : value) {
    // One element of another type makes the whole list unusable; no partial list is returned.
    if (!e.is_string()) return std::nullopt;
    words.push_back(e.get<std::string>());
  }
  return words;
}
}  // namespace

std::vector<std::string> load_vocabulary(host::AppHandle& app) {
  auto store = app.stores().open(kVocabularyFile, kMaxVocabularyFileBytes);
  if (!store) return {};
  auto value = (*store)->get(kWordsKey);
  auto words = value ? read_words(*value) : std::nullopt;
  return words ? normalize_words(*words) : std::vector<std::string>{};
}

tl::expected<void, std::string> save_vocabulary(host::AppHandle& app, const std::vector<std::string>& words) {
  auto store = app.stores().open(kVocabularyFile, kMaxVocabularyFileBytes);
  if (!store) return tl::unexpected(store.error());
  // Has to come before the write, which replaces the old value. A missing key is not marked, only
  // a value that is not a list of strings.
  if (auto old = (*store)->get(kWordsKey); old && !read_words(*old)) (*store)->mark_unreadable();
  return (*store)->set_and_save(kWordsKey, nlohmann::json(words));
}

}  // namespace kavo::vocabulary
