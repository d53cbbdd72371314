// User files that could not be read: read as the default, but kept beside
// themselves before the first save writes over them; and a refused change of
// the settings or the words leaves nothing for a later write to carry to the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/user_file.h"
#include "settings/dispatch.h"
#include "settings/forms.h"
#include "settings/settings.h"
#include "settings/store.h"
#include "support/damaged_file.h"
#include "support/log_capture.h"
#include "support/read_whole.h"
#include "vocabulary/store.h"

using kavo::testing::FakeApp;
using kavo::testing::invoke;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
// A user file, a command that reads it and one that saves it.
struct UserFile {
  const char* file;
  const char* read;
  const char* save;
  json save_args;
};

const UserFile kSettings{"settings.json", "get_settings", "set_settings",
                         json{{"settings", kavo::settings::to_ipc_json(kavo::settings::Settings{})}}};
const UserFile kVocabulary{"vocabulary.json", "get_vocabulary", "set_vocabulary", json{{"words", {"Kavo"}}}};
const UserFile kSavings{"savings.json", "get_savings", "savings_record", json{{"tokensIn", 10}, {"tokensOut", 4}}};

// An app with the settings record the settings commands need.
struct StoresApp : FakeApp {
  StoresApp() { state().manage(std::make_shared<kavo::settings::SettingsState>(kavo::settings::Settings{})); }
  fs::path file(const char* name) const { return dir.path() / name; }
  std::vector<fs::path> kept(const char* name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(std::string(name) + ".unreadable-", 0) == 0) out.push_back(e.path());
    return out;
  }
};
}  // namespace

TEST(UnreadableFiles, AreKeptBesideThemselvesBeforeTheFirstSave) {
  struct Case {
    const UserFile& f;
    std::string content;
  };
  const Case cases[] = {
      {kVocabulary, R"({"words": ["ok", 5, null, "Ok"]})"},
      {kVocabulary, R"({"words": "ok"})"},
      {kVocabulary, R"({"words": ["ok")"},
      {kSettings, R"({"settings": {"summon": {"threshold_ms": "slow"}}})"},
      {kSettings, R"({"settings": {"summon": {"mode": "triple-k"}}})"},
      {kSettings, "[1, 2]"},
      {kSettings, ""},
      {kSavings, R"({"savings": {"prompts": -1}})"},
      {kSavings, R"({"savings": {"entries": [[1, 2]]}})"},
      {kSavings, "\xff\xfe{\"savings\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f.file) + ": " + c.content);
    StoresApp app;
    kavo::testing::LogCapture log("kavo::store");
    std::ofstream(app.file(c.f.file), std::ios::binary) << c.content;

    StoresApp fresh;
    EXPECT_EQ(invoke(app, c.f.read).value, invoke(fresh, c.f.read).value) << "read as the default";
    ASSERT_TRUE(invoke(app, c.f.save, c.f.save_args).ok);

    auto kept = app.kept(c.f.file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(*kavo::platform::read_file(kept[0]), c.content);
    EXPECT_NE(*kavo::platform::read_file(app.file(c.f.file)), c.content);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"warning " + app.file(c.f.file).string() + " could not be read; it is kept as " +
                                       kept[0].string() + " before being replaced"});

    // The file now reads: later saves keep nothing more.
    ASSERT_TRUE(invoke(app, c.f.save, c.f.save_args).ok);
    EXPECT_EQ(app.kept(c.f.file).size(), 1u);
  }
}

// Files that once crashed or hung start-up read as the default without waiting;
// the first save keeps them beside themselves, never following a link.
TEST(UnreadableFiles, DamagedFilesReadAsTheDefaultAndAreKeptWithoutBeingFollowed) {
  struct Shape {
    const UserFile& f;
    std::string before, after, readable;
    size_t limit;
  };
  const Shape shapes[] = {
      {kSettings, R"({"settings":{"summon":)", "}}", R"({"settings":{"summon":{"threshold_ms":500}}})",
       kavo::platform::kMaxUserFileBytes},
      {kVocabulary, R"({"words":)", "}", R"({"words":["Kavo"]})", kavo::vocabulary::kMaxVocabularyFileBytes},
      {kSavings, R"({"savings":{"entries":)", "}}", R"({"savings":{"prompts":3}})", kavo::platform::kMaxUserFileBytes},
  };
  kavo::testing::DamagedFiles damaged;
  for (const auto& shape : shapes)
    for (const auto& d : kavo::testing::kDamages) {
      SCOPED_TRACE(std::string(shape.f.file) + ": " + d.name);
      StoresApp app;
      StoresApp fresh;
      kavo::testing::LogCapture log("kavo::store");
      const fs::path file = app.file(shape.f.file);
      damaged.make(d.damage, file, shape.before, shape.after, shape.readable, shape.limit);
      const auto type = fs::symlink_status(file).type();
      const std::string bytes = type == fs::file_type::regular ? kavo::testing::slurp(file) : "";

      kavo::testing::without_waiting(file, [&] {
        EXPECT_EQ(invoke(app, shape.f.read).value, invoke(fresh, shape.f.read).value) << "read as the default";
        if (shape.f.file == kSettings.file)
          EXPECT_EQ(kavo::settings::read_settings_file(file), kavo::settings::Settings{}) << "as the listener reads it";
        ASSERT_TRUE(invoke(app, shape.f.save, shape.f.save_args).ok);
      });

      auto kept = app.kept(shape.f.file);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(fs::symlink_status(kept[0]).type(), type);
      if (type == fs::file_type::regular) EXPECT_EQ(kavo::testing::slurp(kept[0]), bytes);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "the save wrote a file of its own";
      // The reader's refusal is logged when the file is read, the kept copy when it is saved.
      std::vector<std::string> logged;
      if (auto reason = kavo::testing::reader_refusal(d.damage, shape.limit))
        logged.push_back("warning " + file.string() + " could not be read: " + *reason);
      logged.push_back("warning " + file.string() + " could not be read; it is kept as " + kept[0].string() +
                       " before being replaced");
      EXPECT_EQ(log.lines(), logged);
      EXPECT_EQ(kavo::testing::slurp(damaged.other_file()), kavo::testing::DamagedFiles::kOtherContent);
      for (const auto& e : fs::directory_iterator(app.dir.path()))
        if (!e.is_symlink() && e.is_regular_file())
          EXPECT_EQ(kavo::testing::slurp(e.path()).find("not for Kavo"), std::string::npos) << e.path();
    }
}

TEST(UnreadableFiles, ReadableFilesAreNotKept) {
  struct Case {
    const UserFile& f;
    const char* content;  // nullptr: no file
  };
  const Case cases[] = {
      {kVocabulary, nullptr},
      {kVocabulary, R"({"other": 1})"},
      {kVocabulary, R"({"words": ["a", "A", " b "]})"},                    // normalised, but every word read
      {kSettings, R"({"settings": {"summon": {"threshold_ms": 5000}}})"},  // sanitised, but read
      {kSavings, R"({"savings": {"prompts": 3}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f.file) + ": " + (c.content ? c.content : "(none)"));
    StoresApp app;
    if (c.content) std::ofstream(app.file(c.f.file)) << c.content;
    ASSERT_TRUE(invoke(app, c.f.save, c.f.save_args).ok);
    EXPECT_TRUE(app.kept(c.f.file).empty());
  }
}

// Root ignores permission bits, so a read-only folder cannot be made here.
// Instead the data folder is moved away and a plain file put in its place:
// every write under it then fails (ENOTDIR), for root as for anyone.
TEST(RefusedSaves, NeverReachTheFileLater) {
  struct Case {
    const UserFile& f;
    json refused_args;
  };
  json chord = kavo::settings::to_ipc_json(kavo::settings::Settings{});
  chord["summon"]["mode"] = "chord";
  const Case cases[] = {
      {kSettings, json{{"settings", chord}}},
      {kVocabulary, json{{"words", {"Refused"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f.file);
    StoresApp app;
    ASSERT_TRUE(invoke(app, c.f.save, c.f.save_args).ok);
    const std::string saved = *kavo::platform::read_file(app.file(c.f.file));
    const auto answer = invoke(app, c.f.read).value;

    const fs::path moved = app.dir.path().string() + ".moved";
    fs::rename(app.dir.path(), moved);
    std::ofstream(app.dir.path()) << "in the way";
    auto refused = invoke(app, c.f.save, c.refused_args);
    EXPECT_FALSE(refused.ok);
    fs::remove(app.dir.path());
    fs::rename(moved, app.dir.path());

    // The app still holds and answers what was saved; the flush at exit (and
    // so any deferred write, which writes the same store) leaves the file so.
    EXPECT_EQ(invoke(app, c.f.read).value, answer);
    app.stores().save_pending();
    EXPECT_EQ(*kavo::platform::read_file(app.file(c.f.file)), saved);
  }
}
