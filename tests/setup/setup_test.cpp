/*
 * Checks how the setup wizard's state file is read, written, size-limited and kept when damaged,
 * and how the mock switch and the permission commands answer. The state tests give a path in a
 * fresh temporary folder to the reader and writer, then look at the returned value, the bytes on
 * disk and the folder's entries. A null from the reader stands for a missing file as well as a
 * broken one, so the folder listing and the captured log show what a write did with the old file.
 * The command test goes through a dispatcher with a fake app instead of calling the functions
 * directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "host/dispatcher.h"
#include "platform/atomic_file.h"
#include "platform/user_file.h"
#include "setup/commands.h"
#include "setup/state.h"
#include "support/damaged_file.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/read_whole.h"

using namespace kavo;
using kavo::testing::FakeApp;
using kavo::testing::TempDir;

TEST(SetupState, ReadsNullForMissingOrBrokenFiles) {
  TempDir dir;
  auto file = dir.path() / "setup.json";
  EXPECT_TRUE(setup::read_setup_state(file).is_null());
  std::ofstream(file) << "{\"steps\": [1, 2";
  EXPECT_TRUE(setup::read_setup_state(file).is_null());
  // Opening the stream truncates, so this replaces the half-written JSON instead of adding to it.
  std::ofstream(file) << "{\"version\": 1}";
  EXPECT_EQ(setup::read_setup_state(file), nlohmann::json({{"version", 1}}));
}

TEST(SetupState, WritesSortedPrettyWithoutTmpAndKeepsTheLimit) {
  TempDir dir;
  auto file = dir.path() / "sub" / "setup.json";
  host::json state = host::json::object();
  // The keys are set out of alphabetical order on purpose: converting to nlohmann::json, whose
  // objects are sorted maps, gives consent, steps, version in the file.
  state["version"] = 1;
  state["consent"] = true;
  state["steps"] = {{"welcome", "done"}, {"llm", "pending"}};
  // The folder "sub" does not exist yet, so this write must also create it.
  ASSERT_TRUE(setup::write_setup_state(file, nlohmann::json(state)));
  EXPECT_EQ(*platform::read_file(file),
            "{\n  \"consent\": true,\n  \"steps\": {\n    \"llm\": \"pending\",\n    \"welcome\": \"done\"\n  },\n"
            "  \"version\": 1\n}");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

  // A string whose serialised form is exactly the limit passes; one byte more is refused.
  std::string exact(setup::kMaxStateBytes - 2, 'x');
  // The two quotes around a JSON string count towards the limit, and 'x' needs no escaping:
  // kMaxStateBytes - 2 letters serialise to exactly kMaxStateBytes.
  ASSERT_TRUE(setup::write_setup_state(file, exact));
  auto before = *platform::read_file(file);
  auto refused = setup::write_setup_state(file, exact + "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "setup state is unexpectedly large");
  EXPECT_EQ(*platform::read_file(file), before);
}

TEST(SetupState, AFileThatIsNotJsonIsKeptBesideItselfBeforeTheFirstWrite) {
  // Three kinds of broken content: cut-off JSON, an empty file and bytes that are not UTF-8. The
  // last passes its length, 10, because the NUL inside it would otherwise end the string after two
  // bytes.
  for (const std::string content :
       {std::string("{\"version\": 1, \"steps\": {"), std::string(""), std::string("\xff\xfe\x00garbage", 10)}) {
    SCOPED_TRACE(content);
    TempDir dir;
    auto file = dir.path() / "setup.json";
    std::ofstream(file, std::ios::binary) << content;
    ASSERT_TRUE(setup::read_setup_state(file).is_null());
    ASSERT_TRUE(setup::write_setup_state(file, nlohmann::json{{"version", 1}}));
    // By now the file holds version 1, which parses, so this second write must replace it without
    // keeping another copy.
    ASSERT_TRUE(setup::write_setup_state(file, nlohmann::json{{"version", 2}}));
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("setup.json.unreadable-", 0) == 0) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << "only the first write keeps a copy";
    EXPECT_EQ(*platform::read_file(kept[0]), content);
    EXPECT_EQ(setup::read_setup_state(file), nlohmann::json({{"version", 2}}));
  }
  // A file that reads (any JSON value) is simply replaced.
  TempDir dir;
  auto file = dir.path() / "setup.json";
  std::ofstream(file) << "null";
  ASSERT_TRUE(setup::write_setup_state(file, nlohmann::json{{"version", 1}}));
  // Reading "null" gives the same null as a broken file, so the count tells them apart: one entry
  // means setup.json alone, with no kept copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SetupState, EachFailingStepRejectsWithItsOwnSentence) {
  TempDir dir;
  // The folder cannot be made: a file stands where it should be.
  std::ofstream(dir.path() / "taken") << "x";
  auto refused = setup::write_setup_state(dir.path() / "taken" / "setup.json", nlohmann::json{{"version", 1}});
  ASSERT_FALSE(refused);
  // Only the start is compared, since the text after the colon is the system's own reason.
  EXPECT_TRUE(refused.error().starts_with("cannot create " + (dir.path() / "taken").string() + ": "))
      << refused.error();
  // The written temporary file cannot replace setup.json: a folder with something in it stands there.
  auto file = dir.path() / "setup.json";
  std::filesystem::create_directories(file / "inside");
  refused = setup::write_setup_state(file, nlohmann::json{{"version", 1}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("cannot save setup state: ")) << refused.error();
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

TEST(SetupState, ADamagedFileReadsAsNullWithoutWaitingAndIsKeptWithoutBeingFollowed) {
  kavo::testing::DamagedFiles damaged;
  for (const auto& d : kavo::testing::kDamages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    kavo::testing::LogCapture logged("kavo::setup");
    auto file = dir.path() / "setup.json";
    damaged.make(d.damage, file, R"({"version":1,"steps":)", "}", R"({"version":1})", platform::kMaxUserFileBytes);
    // Taken before the write moves the file, and with symlink_status, so a link is reported as a
    // link and not as its target.
    const auto type = std::filesystem::symlink_status(file).type();
    // Only a regular file is read here: opening a link would read its target, and opening a pipe
    // could block.
    const std::string bytes = type == std::filesystem::file_type::regular ? kavo::testing::slurp(file) : "";
    kavo::testing::without_waiting(file, [&] {
      EXPECT_TRUE(setup::read_setup_state(file).is_null());
      // A failed ASSERT inside the lambda leaves only the lambda; the checks after it still run.
      ASSERT_TRUE(setup::write_setup_state(file, nlohmann::json{{"version", 1}}));
    });
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("setup.json.unreadable-", 0) == 0) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::filesystem::symlink_status(kept[0]).type(), type);
    if (type == std::filesystem::file_type::regular) EXPECT_EQ(kavo::testing::slurp(kept[0]), bytes);
    // The reader's refusal is logged when the file is read, the kept copy when it is written over.
    std::vector<std::string> lines;
    // Damage that the reader itself does not refuse gives no reason here, and then the line about
    // the kept copy is the only one expected.
    if (auto reason = kavo::testing::reader_refusal(d.damage, platform::kMaxUserFileBytes))
      lines.push_back("warning " + file.string() + " could not be read: " + *reason);
    lines.push_back("warning " + file.string() + " could not be read; it is kept as " + kept[0].string() +
                    " before being replaced");
    EXPECT_EQ(logged.lines(), lines);
    EXPECT_EQ(setup::read_setup_state(file), nlohmann::json({{"version", 1}}));
    EXPECT_EQ(kavo::testing::slurp(damaged.other_file()), kavo::testing::DamagedFiles::kOtherContent);
  }
}

TEST(SetupState, StaleTemporaryFilesAreRemovedAtLaunch) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  auto folder = dir.path() / "com.quenlarkworks.kavo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ".setup.json.x1Y2z3") << "{\"half";
  std::ofstream(folder / "setup.json") << "{}";
  // It takes no path and finds the folder through XDG_DATA_HOME, so the variable must be set
  // before this call.
  setup::remove_stale_temps();
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(std::filesystem::exists(folder / ".setup.json.x1Y2z3"));
  EXPECT_TRUE(std::filesystem::exists(folder / "setup.json"));
}

TEST(SetupState, MockSwitchNeedsExactlyOne) {
  struct Case {
    const char* value;
    bool enabled;
  };
  // The value must match "1" exactly: "1 " with its trailing space stays off, so nothing is
  // trimmed. A nullptr stands for an unset variable, which is tested apart from an empty one.
  for (const Case c : {Case{"1", true}, Case{"yes", false}, Case{"2", false}, Case{"1 ", false}, Case{"", false},
                       Case{nullptr, false}}) {
    if (c.value)
      ::setenv("KAVO_MOCK_SETUP", c.value, 1);
    else
      ::unsetenv("KAVO_MOCK_SETUP");
    EXPECT_EQ(setup::mock_setup_enabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("KAVO_MOCK_SETUP");
}

TEST(SetupCommands, FixedPermissionAnswers) {
  FakeApp app;
  host::Dispatcher d({
      host::command<&setup::hotkey_permission_status>("hotkey_permission_status", host::Mode::Inline, "setup"),
      host::command<&setup::mic_permission_status>("mic_permission_status", host::Mode::Inline, "setup"),
      host::command<&setup::open_permission_settings>("open_permission_settings", host::Mode::Inline, "setup"),
  });
  auto call = [&](const char* name) {
    std::pair<bool, host::json> got;
    // The callback writes to a local by reference, so the answer must arrive before invoke
    // returns; the commands are registered Inline for this. An unanswered call would leave false
    // and null.
    d.invoke(app, host::Call{name, host::json::object(), {}, "chat"}, [&](bool ok, host::json v) { got = {ok, v}; });
    return got;
  };
  EXPECT_EQ(call("hotkey_permission_status").second.dump(), R"({"accessibility":true,"input_monitoring":true})");
  EXPECT_EQ(call("mic_permission_status").second, "unknown");
  auto refused = call("open_permission_settings");
  EXPECT_FALSE(refused.first);
  // The sentence is checked too, because false alone is also what a call without an answer would
  // give.
  EXPECT_EQ(refused.second, "No permission is missing");
}
