/*
 * Drives the vocabulary commands by name through `invoke` and checks both the reply and what is
 * left in vocabulary.json in the app's directory. Import and export take a path only after a
 * grant, so the tests register one through `chosen` or `path_grants()` before the call. In the two
 * tests on threads, a queue holds the posted work and the import runs on a second thread, which
 * lets the test decide what happens between reading the file and changing the list.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

#include "platform/atomic_file.h"
#include "settings/dispatch.h"
#include "vocabulary/word_file.h"

using kavo::testing::FakeApp;
using kavo::testing::invoke;
using nlohmann::json;

namespace {
// The "in" subfolder keeps the input apart from vocabulary.json, and binary mode keeps bytes such
// as "\r\n" or NUL as given.
std::string write_file(FakeApp& app, const char* name, const std::string& bytes) {
  auto path = app.dir.path() / "in" / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}
// Dereferences the result unchecked, so vocabulary.json must already exist when this is called.
std::string stored_file(FakeApp& app) { return *kavo::platform::read_file(app.dir.path() / "vocabulary.json"); }

constexpr auto kOpened = kavo::host::PathSource::OpenDialog;
constexpr auto kSaved = kavo::host::PathSource::SaveDialog;

// The path as a file dialog answers it to the chat page (the page `invoke` calls from).
std::string chosen(FakeApp& app, kavo::host::PathSource dialog, const std::string& path) {
  // A grant is bound to the window, the kind of dialog and the path, and a successful call uses it
  // up, so each import or export needs a fresh one.
  app.path_grants().grant("chat", dialog, path);
  return path;
}
std::string chosen(FakeApp& app, kavo::host::PathSource dialog, const std::filesystem::path& path) {
  return chosen(app, dialog, path.string());
}
}  // namespace

TEST(VocabularyCommands, SetAddGet) {
  FakeApp app;
  EXPECT_EQ(invoke(app, "get_vocabulary").value, json::array());

  // Runs of spaces shrink to one and the ends are trimmed, so "  Foo   Bar " becomes "Foo Bar";
  // "foo bar" then counts as the same word despite its case, and the first spelling stays.
  auto r = invoke(app, "set_vocabulary", {{"words", {"  Foo   Bar ", "foo bar", "Baz"}}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, json({"Foo Bar", "Baz"}));
  EXPECT_EQ(stored_file(app), "{\n  \"words\": [\n    \"Foo Bar\",\n    \"Baz\"\n  ]\n}");

  r = invoke(app, "add_vocabulary", {{"word", "FOO BAR"}});
  EXPECT_EQ(r.value, json({"Foo Bar", "Baz"}));
  r = invoke(app, "add_vocabulary", {{"word", " Ärger\t"}});
  EXPECT_EQ(r.value, json({"Foo Bar", "Baz", "Ärger"}));
  EXPECT_EQ(invoke(app, "get_vocabulary").value, json({"Foo Bar", "Baz", "Ärger"}));
}

TEST(VocabularyCommands, AddToAFullListSavesItUnchanged) {
  FakeApp app;
  json many = json::array();
  for (int i = 0; i < 500; ++i) many.push_back("w" + std::to_string(i));
  ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", many}}).ok);
  // The list does not change, so only the file's return can show that the command saved. The reply
  // still holds all 500 words, which means it comes from memory and not from the disk.
  std::filesystem::remove(app.dir.path() / "vocabulary.json");
  auto r = invoke(app, "add_vocabulary", {{"word", "new"}});
  EXPECT_EQ(r.value, many);
  EXPECT_TRUE(std::filesystem::exists(app.dir.path() / "vocabulary.json"));
}

TEST(VocabularyCommands, StoredListReadingRules) {
  struct Case {
    const char* file;
    json expect;
  };
  // One entry that is not a string discards the whole list, not just that entry: ["a",1,"b"] reads
  // as []. A list of strings only is cleaned as `set_vocabulary` would do it.
  const std::vector<Case> cases = {
      {R"({"words":["a",1,"b"]})", json::array()},
      {R"({"words":"a"})", json::array()},
      {R"({"other":["a"]})", json::array()},
      {"not json", json::array()},
      {R"({"words":["b","B"," b ","",  "c"]})", json({"b", "c"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FakeApp app;
    // The app is built before this file is written, so the test relies on the list being loaded by
    // the first command and not by the constructor.
    std::ofstream(app.dir.path() / "vocabulary.json") << c.file;
    EXPECT_EQ(invoke(app, "get_vocabulary").value, c.expect);
    EXPECT_EQ(stored_file(app), c.file);  // reading never writes
  }
}

TEST(VocabularyCommands, Import) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    json expect;  // the answer
  };
  // Only a line feed ends a line, so "one\rtwo\rthree" is one entry, and its carriage returns
  // vanish when it is stored. "alpha" adds nothing because "Alpha" is there. The explicit length 3
  // keeps the string from ending at its NUL byte.
  const std::vector<Case> cases = {
      {"lines after the stored ones", "Gamma\r\n  # note\n\n   \nalpha\nterm # note", true,
       json({"Alpha", "Beta", "Gamma", "term # note"})},
      {"empty file", "", true, json({"Alpha", "Beta"})},
      {"carriage returns only", "one\rtwo\rthree", true, json({"Alpha", "Beta", "onetwothree"})},
      {"invalid utf-8", "caf\xe9\n", true, json({"Alpha", "Beta", "caf\ufffd"})},
      {"byte-order mark", "\xef\xbb\xbfword\n", true, json({"Alpha", "Beta", "\ufeffword"})},
      {"NUL byte", std::string("a\0b", 3), false, kavo::vocabulary::kNotText},
      {"too big", std::string(kavo::vocabulary::kMaxWordFileBytes + 1, 'a'), false, kavo::vocabulary::kTooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", {"Alpha", "Beta"}}}).ok);
    std::string before = stored_file(app);
    auto r = invoke(app, "vocabulary_import", {{"path", chosen(app, kOpened, write_file(app, "words.txt", c.bytes))}});
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.value, c.expect);
    if (c.ok) {
      EXPECT_EQ(invoke(app, "get_vocabulary").value, c.expect);
    } else {
      EXPECT_EQ(stored_file(app), before);
    }
  }
  // Both paths are granted, so the errors come from reading and not from the grant check. Nothing
  // is stored in this app, so vocabulary.json could appear only if a failed import saved.
  FakeApp app;
  EXPECT_EQ(invoke(app, "vocabulary_import", {{"path", chosen(app, kOpened, app.dir.path())}}).value,
            kavo::vocabulary::kNotAFile);
  EXPECT_EQ(invoke(app, "vocabulary_import", {{"path", chosen(app, kOpened, app.dir.path() / "none")}}).value,
            kavo::vocabulary::kCannotRead);
  EXPECT_FALSE(std::filesystem::exists(app.dir.path() / "vocabulary.json"));
}

TEST(VocabularyCommands, Export) {
  FakeApp app;
  auto out = (app.dir.path() / "out.txt").string();
  auto r = invoke(app, "vocabulary_export", {{"path", chosen(app, kSaved, out)}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(*kavo::platform::read_file(out), "");

  ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", {"a", "b"}}}).ok);
  EXPECT_TRUE(invoke(app, "vocabulary_export", {{"path", chosen(app, kSaved, out)}}).ok);
  EXPECT_EQ(*kavo::platform::read_file(out), "a\nb\n");

  // The grant is good; the save fails because the parent folder is missing, and export does not
  // create it.
  r = invoke(app, "vocabulary_export", {{"path", chosen(app, kSaved, app.dir.path() / "missing" / "x.txt")}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "The file could not be saved.");
}

// A page shows outside text, so it may name only a file the user chose for it in the
// dialog, once: anything else is refused before the file is touched.
TEST(VocabularyCommands, ImportAndExportTakeOnlyThePathTheDialogGaveThePage) {
  using kavo::host::PathSource;
  const struct {
    const char* name;
    const char* command;
    std::vector<std::pair<const char*, PathSource>> grants;  // window and dialog
    int calls;                                               // the same path, this many times; the last is refused
  } cases[] = {
      {"import of a path no dialog gave", "vocabulary_import", {}, 1},
      {"import of the path the save dialog gave", "vocabulary_import", {{"chat", PathSource::SaveDialog}}, 1},
      {"import of a path given to the other window", "vocabulary_import", {{"mascot", PathSource::OpenDialog}}, 1},
      {"import of a dropped file", "vocabulary_import", {{"chat", PathSource::Drop}}, 1},
      {"a second import of one choice", "vocabulary_import", {{"chat", PathSource::OpenDialog}}, 2},
      {"export to a path no dialog gave", "vocabulary_export", {}, 1},
      {"export to the path the open dialog gave", "vocabulary_export", {{"chat", PathSource::OpenDialog}}, 1},
      {"export to a path given to the other window", "vocabulary_export", {{"mascot", PathSource::SaveDialog}}, 1},
      {"a second export to one choice", "vocabulary_export", {{"chat", PathSource::SaveDialog}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", {"Alpha"}}}).ok);
    const bool import = std::string_view(c.command) == "vocabulary_import";
    auto path = import ? write_file(app, "words.txt", "Beta\n") : (app.dir.path() / "out.txt").string();
    for (const auto& [window, dialog] : c.grants) app.path_grants().grant(window, dialog, path);
    // Uses up the grant first, so that the last call is refused only for being a repeat: with
    // `calls` 2 the loop runs once, with 1 not at all.
    for (int i = 1; i < c.calls; ++i) ASSERT_TRUE(invoke(app, c.command, {{"path", path}}).ok);
    // Clears what an allowed export wrote, so a file found later must come from the refused call.
    if (!import) std::filesystem::remove(path);

    auto r = invoke(app, c.command, {{"path", path}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, import ? kavo::vocabulary::kNotChosenToRead : kavo::vocabulary::kNotChosenToSave);
    const bool imported_once = import && c.calls > 1;
    EXPECT_EQ(invoke(app, "get_vocabulary").value, imported_once ? json({"Alpha", "Beta"}) : json({"Alpha"}));
    if (!import) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "the refused export wrote the file";
    }
  }
}

namespace {
// An app whose main thread is the test: posted work waits until the test runs it.
class QueuedApp : public FakeApp {
 public:
  // The import's thread posts while the test's thread waits, hence the lock and the notify.
  void post(std::function<void()> fn) override {
    std::lock_guard l(m_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Leaves the job queued, so the test can act while the change is still pending.
  bool wait_posted() {
    std::unique_lock l(m_);
    return cv_.wait_for(l, std::chrono::seconds(5), [&] { return !queue_.empty(); });
  }
  // Waits for one posted job and runs it here.
  bool run_one() {
    std::unique_lock l(m_);
    if (!cv_.wait_for(l, std::chrono::seconds(5), [&] { return !queue_.empty(); })) return false;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked before the call, because a job that posts again would lock `m_` twice on one
    // thread.
    l.unlock();
    fn();
    return true;
  }
  // Waits for one posted job and drops it unrun, as a closing app does.
  bool drop_one() {
    std::unique_lock l(m_);
    if (!cv_.wait_for(l, std::chrono::seconds(5), [&] { return !queue_.empty(); })) return false;
    // `fn` is declared after `l`, so the job is destroyed while the lock is still held: nothing it
    // owns may post from a destructor.
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};
}  // namespace

TEST(VocabularyCommands, ImportChangesTheListOnTheMainThread) {
  QueuedApp app;
  auto path = chosen(app, kOpened, write_file(app, "words.txt", "imported\n"));
  kavo::testing::Reply import;
  // The import's reply waits for its posted job, so it needs its own thread while this one acts as
  // the main thread. Read `import` only after the join.
  std::thread caller([&] { import = invoke(app, "vocabulary_import", {{ "path", path }}); });
  // The file has been read; before the main thread takes the change, the user
  // edits the list. Both changes must survive.
  ASSERT_TRUE(app.wait_posted());
  ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", {"edited"}}}).ok);
  ASSERT_TRUE(app.run_one());
  caller.join();
  ASSERT_TRUE(import.ok) << import.value;
  EXPECT_EQ(import.value, json({"edited", "imported"}));
  EXPECT_EQ(invoke(app, "get_vocabulary").value, json({"edited", "imported"}));
}

TEST(VocabularyCommands, ImportAnswersWhenTheAppClosesFirst) {
  QueuedApp app;
  auto path = chosen(app, kOpened, write_file(app, "words.txt", "imported\n"));
  kavo::testing::Reply import;
  std::thread caller([&] { import = invoke(app, "vocabulary_import", {{ "path", path }}); });
  // Destroying the job unrun must release the waiting import with an error; otherwise the join
  // below would never return.
  ASSERT_TRUE(app.drop_one());
  caller.join();
  EXPECT_FALSE(import.ok);
  EXPECT_EQ(import.value, "The file could not be read.");
}
