#include "vocabulary/store.h"

#include "host/app.h"
#include "vocabulary/normalize.h"

namespace kavo::vocabulary {

std::vector<std::string> load_vocabulary(host::AppHandle& app) {
  auto store = app.stores().open(kVocabularyFile);
  if (!store) return {};
  auto value = (*store)->get(kWordsKey);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> words;
  words.reserve(value->size());
  for (const auto& e : *value) {
    if (!e.is_string()) return {};
    words.push_back(e.get<std::string>());
  }
  return normalize_words(words);
}

tl::expected<void, std::string> save_vocabulary(host::AppHandle& app, const std::vector<std::string>& words) {
  auto store = app.stores().open(kVocabularyFile);
  if (!store) return tl::unexpected(store.error());
  (*store)->set(kWordsKey, nlohmann::json(words));
  return (*store)->save();
}

}  // namespace kavo::vocabulary
