#include "vocabulary/commands.h"

#include <future>

#include "vocabulary/normalize.h"
#include "vocabulary/store.h"
#include "vocabulary/word_file.h"

namespace kavo::vocabulary {
namespace {
host::Answer save_and_answer(host::AppHandle& app, const std::vector<std::string>& words) {
  if (auto saved = save_vocabulary(app, words); !saved) return host::reject(saved.error());
  return host::ok(words);
}

// Appends `more` to the stored list, normalises and saves it.
host::Answer append_words(host::AppHandle& app, const std::vector<std::string>& more) {
  auto words = load_vocabulary(app);
  words.insert(words.end(), more.begin(), more.end());
  return save_and_answer(app, normalize_words(words));
}
}  // namespace

host::Answer get_vocabulary(host::CommandContext& ctx) { return host::ok(load_vocabulary(ctx.app)); }

host::Answer set_vocabulary(host::CommandContext& ctx, std::vector<std::string> words) {
  return save_and_answer(ctx.app, normalize_words(words));
}

host::Answer add_vocabulary(host::CommandContext& ctx, std::string word) { return append_words(ctx.app, {word}); }

host::Answer vocabulary_import(host::CommandContext& ctx, std::string path) {
  if (!ctx.app.path_grants().take(ctx.call.window, path, {host::PathSource::OpenDialog}))
    return host::reject(std::string(kNotChosenToRead));
  tl::expected<std::string, std::string> text = tl::unexpected(std::string(kCannotRead));
  try {
    text = read_word_file(path);
  } catch (const std::exception&) {
  }
  if (!text) return host::reject(text.error());
  auto entries = word_file_entries(*text);

  // The list is changed on the main thread, like every other change of it, so
  // an edit made while the file was being read is not lost.
  // Only the posted work holds the promise: if the app drops it unrun at exit,
  // the wait below ends instead of hanging.
  auto done = std::make_shared<std::promise<host::Answer>>();
  auto answer = done->get_future();
  host::AppHandle& app = ctx.app;
  app.post([&app, done = std::move(done), entries = std::move(entries)] {
    try {
      done->set_value(append_words(app, entries));
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return host::reject(std::string(kCannotRead));
  }
}

host::Answer vocabulary_export(host::CommandContext& ctx, std::string path) {
  if (!ctx.app.path_grants().take(ctx.call.window, path, {host::PathSource::SaveDialog}))
    return host::reject(std::string(kNotChosenToSave));
  std::string text = word_file_text(load_vocabulary(ctx.app));
  tl::expected<void, std::string> written = tl::unexpected(std::string(kCannotSave));
  try {
    written = write_word_file(path, text);
  } catch (const std::exception&) {
  }
  if (!written) return host::reject(written.error());
  return host::ok();
}

}  // namespace kavo::vocabulary
