/*
 * Drives the settings commands through the app's command table and compares the answer, the
 * managed record, the file on disk, the announced events and the calls to the summon port.
 * SettingsApp supplies the managed state and a port that records each call and can be made to
 * fail. A new record is decoded, sanitised and chord-checked, then applied as a gesture, stored,
 * and finally announced; the failure tests pin that order by checking what each stop leaves
 * untouched. The last tests cover loading at launch, where the file is read but not written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "settings/dispatch.h"
#include "settings/forms.h"
#include "settings/log_capture.h"
#include "settings/store.h"
#include "settings/summon_port.h"

using namespace kavo::settings;
using kavo::testing::FakeApp;
using kavo::testing::invoke;
using nlohmann::json;

namespace {
kavo::host::json ipc(const Settings& s) { return to_ipc_json(s); }

// An app with the settings managed and a summon port that records its calls.
struct SettingsApp : FakeApp {
  // The port's callback holds a pointer to this object, so the app has to stay where it was built
  // for as long as commands may run.
  explicit SettingsApp(Settings initial = {}) {
    state().manage(std::make_shared<SettingsState>(initial));
    state().manage(
        std::make_shared<SummonPort>(SummonPort{[this](kavo::host::AppHandle&, const Settings& s, bool force) {
          // Recorded before the error check, so a refused gesture also leaves an entry in applied
          // and forced.
          applied.push_back(s);
          forced.push_back(force);
          if (apply_error) return tl::expected<void, std::string>(tl::unexpected(*apply_error));
          return tl::expected<void, std::string>();
        }}));
  }
  std::filesystem::path file(const char* name) const { return dir.path() / name; }
  // Keeps the order of sending and leaves out other events, so a count of these is a count of
  // announcements.
  std::vector<kavo::testing::SentEvent> changes() const {
    std::vector<kavo::testing::SentEvent> out;
    for (auto& e : events())
      if (e.event == "settings:changed") out.push_back(e);
    return out;
  }
  Settings managed() { return state().get<SettingsState>()->get(); }

  std::vector<Settings> applied;
  std::vector<bool> forced;
  // When set, the port fails with this text; when empty, it succeeds.
  std::optional<std::string> apply_error;
};

// Starts from the complete default record, so a test names just the members it changes and a
// refusal can come from nothing else.
json settings_arg(std::function<void(json&)> change) {
  json s = ipc(Settings{});
  change(s);
  return json{{"settings", s}};
}

// Needs the file to exist and hold JSON, since the read result is used without a check.
json stored_settings(const std::filesystem::path& file) {
  return json::parse(*kavo::platform::read_file(file))["settings"];
}
}  // namespace

TEST(SettingsCommands, GetAnswersTheManagedRecord) {
  Settings s;
  s.summon.mode = SummonMode::Chord;
  SettingsApp app(s);
  auto r = invoke(app, "get_settings");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, ipc(s));

  // With no SettingsState managed, the command answers with an error text instead of a record.
  FakeApp bare;
  r = invoke(bare, "get_settings");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value,
            "state not managed for field `state` on command `get_settings`. You must call `.manage()` before using "
            "this command");
}

TEST(SettingsCommands, SetSanitisesStoresAndAnnounces) {
  SettingsApp app;
  // Each member breaks a different rule: 100 ms rises to the lower limit of 250, 0 seconds rises
  // to 5, a blank chord falls back to the default, the device name loses its outer spaces, and the
  // unknown member is dropped.
  auto r = invoke(app, "set_settings", settings_arg([](json& s) {
                    s["summon"]["threshold_ms"] = 100;
                    s["finalPass"]["timeout_seconds"] = 0;
                    s["summon"]["chord"] = "   ";
                    s["microphone"]["device"] = "  Mic  ";
                    s["extra"] = true;
                  }));
  ASSERT_TRUE(r.ok) << r.value;
  Settings expect;
  expect.summon.threshold_ms = 250;
  expect.finalPass.timeout_seconds = 5;
  expect.microphone.device = "Mic";
  // The answer is the sanitised record, not the one sent, so the caller learns what was really
  // kept.
  EXPECT_EQ(r.value, ipc(expect));
  EXPECT_EQ(app.managed(), expect);
  EXPECT_EQ(stored_settings(app.file(kSettingsFile)), to_stored_json(expect));
  ASSERT_EQ(app.changes().size(), 1u);
  EXPECT_EQ(app.changes()[0].target, "");  // every page
  EXPECT_EQ(app.changes()[0].payload, ipc(expect));
  ASSERT_EQ(app.applied.size(), 1u);
  EXPECT_EQ(app.applied[0], expect);
  EXPECT_TRUE(app.forced[0]);

  // The same record again: written and announced again.
  std::filesystem::remove(app.file(kSettingsFile));
  EXPECT_TRUE(invoke(app, "set_settings", json{{"settings", ipc(expect)}}).ok);
  // The file was removed just before, so finding it proves a new write and not a skipped save of
  // an equal record.
  EXPECT_TRUE(std::filesystem::exists(app.file(kSettingsFile)));
  EXPECT_EQ(app.changes().size(), 2u);
}

TEST(SettingsCommands, ChordCheck) {
  struct Case {
    const char* chord;
    const char* mode;
    const char* error;  // nullptr: accepted
  };
  // The chord is checked in both modes, as the F5 row shows with longpress-k. Shift alone is
  // enough as a modifier, and names match without regard to case or to spaces around the plus
  // signs. The last row's error quotes the chord without its outer spaces, so trimming comes
  // before the check.
  const std::vector<Case> cases = {
      {"K", "chord", "'K' needs at least one modifier key (Ctrl, Alt, Shift or Cmd)"},
      {"F5", "longpress-k", "'F5' needs at least one modifier key (Ctrl, Alt, Shift or Cmd)"},
      {"Shift+K", "chord", nullptr},
      {"commandorcontrol + shift + k", "chord", nullptr},
      {"Ctrl+K+L", "chord",
       "'Ctrl+K+L' is not a valid shortcut: The chord \"Ctrl+K+L\" must be modifier keys followed by exactly one main "
       "key."},
      {"Ctrl++K", "chord", "'Ctrl++K' is not a valid shortcut: The chord \"Ctrl++K\" has an empty part."},
      {"Ctrl+Shift", "longpress-k",
       "'Ctrl+Shift' is not a valid shortcut: The chord \"Ctrl+Shift\" must be modifier keys followed by exactly one "
       "main key."},
      {" Foo+K ", "longpress-k", "'Foo+K' is not a valid shortcut: \"Foo\" is not a key name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chord);
    // A new app for each row, so an accepted chord cannot leave a file or an event that a later
    // refused row would find.
    SettingsApp app;
    auto r = invoke(app, "set_settings", settings_arg([&](json& s) {
                      s["summon"]["chord"] = c.chord;
                      s["summon"]["mode"] = c.mode;
                    }));
    if (!c.error) {
      EXPECT_TRUE(r.ok) << r.value;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
    // Nothing applied, stored or announced.
    EXPECT_TRUE(app.applied.empty());
    EXPECT_FALSE(std::filesystem::exists(app.file(kSettingsFile)));
    EXPECT_TRUE(app.changes().empty());
    EXPECT_EQ(app.managed(), Settings{});
  }
}

TEST(SettingsCommands, UndecodableArgumentIsRefusedByTheDispatcher) {
  SettingsApp app;
  struct Case {
    json args;
    const char* error;
  };
  // The three rows fail at different depths: a fraction where an integer is needed, null in place
  // of a whole section, and no settings argument at all. Each text carries the argument and
  // command names ahead of the reader's own description.
  const std::vector<Case> cases = {
      {settings_arg([](json& s) { s["summon"]["threshold_ms"] = 400.5; }),
       "invalid args `settings` for command `set_settings`: invalid type: floating point `400.5`, expected u32"},
      {settings_arg([](json& s) { s["microphone"] = nullptr; }),
       "invalid args `settings` for command `set_settings`: invalid type: null, expected struct MicrophoneSettings"},
      {json::object(),
       "invalid args `settings` for command `set_settings`: command set_settings missing required key settings"},
  };
  for (const auto& c : cases) {
    auto r = invoke(app, "set_settings", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  // One app served all the rows, so these two checks cover every refused call at once.
  EXPECT_TRUE(app.applied.empty());
  EXPECT_TRUE(app.changes().empty());
}

TEST(SettingsCommands, FailuresLeaveTheRecord) {
  // The summon gesture cannot be applied: its text, nothing stored.
  {
    SettingsApp app;
    // The port refuses before anything is saved, so the file, the events and the managed record
    // must all stay as they were.
    app.apply_error = "The keyboard hook could not start.";
    auto r = invoke(app, "set_settings", settings_arg([](json& s) { s["summon"]["mode"] = "chord"; }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "The keyboard hook could not start.");
    EXPECT_FALSE(std::filesystem::exists(app.file(kSettingsFile)));
    EXPECT_TRUE(app.changes().empty());
    EXPECT_EQ(app.managed(), Settings{});
  }
  // settings.json cannot be written: the system's text, the old record kept, nothing announced.
  {
    SettingsApp app;
    // A folder under the file's name makes the save fail whatever rights the test runs with.
    std::filesystem::create_directory(app.file(kSettingsFile));
    auto r = invoke(app, "set_settings", settings_arg([](json& s) { s["summon"]["mode"] = "chord"; }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Is a directory");
    // The managed record is replaced only after a successful save, so the command still answers
    // with the defaults.
    EXPECT_EQ(invoke(app, "get_settings").value, ipc(Settings{}));
    EXPECT_TRUE(app.changes().empty());
    EXPECT_EQ(app.applied.size(), 1u);  // the gesture already follows the new record
  }
}

TEST(SettingsCommands, SummonPortIsOptional) {
  FakeApp app;
  // Manages the state but no SummonPort; the command must then skip the gesture step and still
  // succeed.
  app.state().manage(std::make_shared<SettingsState>(Settings{}));
  auto r = invoke(app, "set_settings", settings_arg([](json& s) { s["appearance"]["animations"] = false; }));
  EXPECT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["appearance"]["animations"], false);
}

TEST(SettingsCommands, AnnounceFailureIsOnlyLogged) {
  struct DeafApp : SettingsApp {
    // Replaces the recording emit, so the failure has to show in the log and not in the list of
    // events.
    tl::expected<void, std::string> emit(std::string_view, const kavo::host::json&) override {
      return tl::unexpected(std::string("no pages"));
    }
  } app;
  kavo::testing::LogCapture log("kavo::settings");
  auto r = invoke(app, "set_settings", settings_arg([](json& s) { s["llm"]["model_id"] = "m"; }));
  // Announcing comes last, when the record is already in place, so its failure must not turn the
  // answer into an error.
  EXPECT_TRUE(r.ok) << r.value;
  EXPECT_EQ(app.managed().llm.model_id, "m");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning could not announce new settings: no pages"});
}

TEST(SettingsCommands, ResetEverything) {
  // Attached before the first command, so the single line expected at the end also shows that
  // saving words and savings logs nothing to this target.
  kavo::testing::LogCapture log("kavo::settings");
  Settings changed;
  changed.summon.mode = SummonMode::Chord;
  changed.summon.threshold_ms = 700;
  SettingsApp app(changed);
  // Fills both stores first; otherwise the empty files checked below would not prove that the
  // reset cleared anything.
  ASSERT_TRUE(invoke(app, "set_vocabulary", {{"words", {"Kavo", "Ollama"}}}).ok);
  ASSERT_TRUE(invoke(app, "savings_record", {{"tokensIn", 100}, {"tokensOut", 30}}).ok);

  auto r = invoke(app, "reset_everything");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, ipc(Settings{}));
  EXPECT_EQ(app.managed(), Settings{});
  EXPECT_EQ(stored_settings(app.file(kSettingsFile)), to_stored_json(Settings{}));
  EXPECT_EQ(*kavo::platform::read_file(app.file("vocabulary.json")), "{\n  \"words\": []\n}");
  EXPECT_EQ(*kavo::platform::read_file(app.file("savings.json")),
            "{\n  \"savings\": {\n    \"entries\": [],\n    \"prompts\": 0,\n    \"total_in\": 0,\n"
            "    \"total_out\": 0,\n    \"total_saved\": 0\n  }\n}");
  // Only the reset reaches the port; the vocabulary and savings commands before it do not touch
  // the gesture.
  ASSERT_EQ(app.applied.size(), 1u);
  EXPECT_EQ(app.applied[0], Settings{});
  ASSERT_EQ(app.changes().size(), 1u);
  EXPECT_EQ(app.changes()[0].payload, ipc(Settings{}));
  // Asked through the commands as well, because the answers must follow the reset and not just the
  // files.
  EXPECT_EQ(invoke(app, "get_vocabulary").value, json::array());
  EXPECT_EQ(invoke(app, "get_savings").value["prompts"], 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info settings, vocabulary and token savings were reset"});
}

TEST(SettingsCommands, ResetStopsAtTheFirstFailure) {
  SettingsApp app;
  // Leaves one prompt in the savings, which shows at the end whether the reset got that far.
  ASSERT_TRUE(invoke(app, "savings_record", {{"tokensIn", 9}, {"tokensOut", 1}}).ok);
  // Blocks the second of the three steps: settings come first, then vocabulary, then savings.
  // There is no rollback, so finished steps stay done.
  std::filesystem::create_directory(app.file("vocabulary.json"));
  auto r = invoke(app, "reset_everything");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Is a directory");
  // The settings were reset, stored and announced; the savings were not touched.
  EXPECT_TRUE(std::filesystem::exists(app.file(kSettingsFile)));
  EXPECT_EQ(app.changes().size(), 1u);
  EXPECT_EQ(invoke(app, "get_savings").value["prompts"], 1);
}

TEST(SettingsAtLaunch, LoadsSanitisesAndManages) {
  kavo::testing::LogCapture log("kavo::settings");
  FakeApp app;
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // load. 2000 lies above the upper limit of 900, and the keep member stands for data the settings
  // code does not own.
  std::ofstream(app.dir.path() / kSettingsFile) << R"({"settings":{"summon":{"threshold_ms":2000}},"keep":1})";
  Settings s = manage_settings_at_launch(app);
  EXPECT_EQ(s.summon.threshold_ms, 900u);
  // The launch call both returns the record and manages it, and the two must agree.
  ASSERT_TRUE(app.state().get<SettingsState>());
  EXPECT_EQ(app.state().get<SettingsState>()->get(), s);
  EXPECT_EQ(current(app), s);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info settings loaded: summon mode LongpressK, threshold 900 ms"});

  // Nothing is written back; the next save keeps the other member.
  EXPECT_EQ(*kavo::platform::read_file(app.dir.path() / kSettingsFile),
            R"({"settings":{"summon":{"threshold_ms":2000}},"keep":1})");
  // The save replaces just the settings member of the file, so keep survives with its value.
  ASSERT_TRUE(save_settings(app, s));
  auto file = json::parse(*kavo::platform::read_file(app.dir.path() / kSettingsFile));
  EXPECT_EQ(file["keep"], 1);
  EXPECT_EQ(file["settings"], to_stored_json(s));
}

TEST(SettingsAtLaunch, NoFileGivesTheDefaultsAndWritesNothing) {
  kavo::testing::LogCapture log("kavo::settings");
  FakeApp app;
  std::filesystem::create_directories(app.dir.path());
  // 1.5 is not an integer, so the whole record is refused and the valid chord mode is lost with
  // it. The result is the same as for the missing file below: longpress-k and 400 ms.
  std::ofstream(app.dir.path() / kSettingsFile) << R"({"settings":{"summon":{"mode":"chord","threshold_ms":1.5}}})";
  EXPECT_EQ(manage_settings_at_launch(app), Settings{});
  FakeApp fresh;
  EXPECT_EQ(manage_settings_at_launch(fresh), Settings{});
  // Loading must not create the file; it first appears with a save.
  EXPECT_FALSE(std::filesystem::exists(fresh.dir.path() / kSettingsFile));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"info settings loaded: summon mode LongpressK, threshold 400 ms",
                                                   "info settings loaded: summon mode LongpressK, threshold 400 ms"}));
}
