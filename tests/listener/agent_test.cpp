// Registering the listener at login, starting it, and the restart at the app's exit.
#include "listener/agent.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "listener/process_support.h"
#include "listener/run.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace kavo::listener {
namespace {

using namespace std::chrono_literals;

// Each special character is escaped for the quoted argument and again for the desktop file's
// string value: a quote, dollar or backtick gets two backslashes, one backslash becomes four, and
// a percent sign is doubled so that it is not read as a field code.
TEST(AutostartEntry, ExecQuotesAndEscapesThePath) {
  struct Row {
    std::string path, exec;
  };
  for (const Row& row : {
           Row{"/usr/bin/kavo", R"(Exec="/usr/bin/kavo" --summon-listener)"},
           Row{"/opt/My Apps/kavo", R"(Exec="/opt/My Apps/kavo" --summon-listener)"},
           Row{R"(/opt/a"b$c`d\e%f/kavo)", R"(Exec="/opt/a\\"b\\$c\\`d\\\\e%%f/kavo" --summon-listener)"},
       }) {
    std::string entry = autostart_entry(row.path);
    // The newlines on both sides make this a match of the whole line, so extra text after the
    // arguments would fail too.
    EXPECT_NE(entry.find("\n" + row.exec + "\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nName=Kavo summon listener\n"), std::string::npos);
  }
}

// Points both XDG folders into a temporary directory, so that registering writes its entry there
// and not in the real user's autostart folder. Starts are observed through the marker file, where
// the fake program adds a line with its arguments.
class Agent : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    // The folder name has a space, so a start that split the path into words would fail.
    program = testing::write_fake_program(dir.path() / "with space" / "kavo", marker());
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::path marker() { return dir.path() / "starts.txt"; }
  std::filesystem::path entry() { return dir.path() / "config" / "autostart" / "kavo-summon-listener.desktop"; }
  std::filesystem::path listener_lock() { return dir.path() / "data" / "com.quenlarkworks.kavo" / kListenerLockName; }
  // `count` is the total number of starts since the test began, not the number since the last
  // call. To show that nothing more started, pass one above the current total and expect false.
  bool started_within(std::chrono::milliseconds wait, size_t count = 1) {
    testing::eventually([&] { return testing::read_lines(marker()).size() >= count; }, wait);
    return testing::read_lines(marker()).size() >= count;
  }

  testing::TempDir dir;
  std::filesystem::path program;
};

TEST_F(Agent, RegisteringWritesTheEntryAndStartsTheListener) {
  ASSERT_TRUE(register_listener(program));
  auto text = platform::read_file(entry());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"" + program.string() + "\" --summon-listener"), std::string::npos);
  ASSERT_TRUE(started_within(30s));
  EXPECT_EQ(testing::read_lines(marker()), std::vector<std::string>{"--summon-listener"});

  // Again: the entry is rewritten the same and another copy is started.
  ASSERT_TRUE(register_listener(program));
  EXPECT_EQ(platform::read_file(entry()).value(), *text);
  EXPECT_TRUE(started_within(30s, 2));
  // Both started copies must also have been reaped by the test process, without the test waiting
  // for them itself.
  EXPECT_TRUE(testing::eventually([] { return testing::children_of(::getpid()) == 0; }));
}

TEST_F(Agent, StartErrorsNameTheCause) {
  auto r = start_listener(dir.path() / "missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot start the listener: No such file or directory");

  // A regular file takes the place of the autostart folder, so opening it as a directory fails.
  std::filesystem::create_directories(dir.path() / "config");
  platform::write_file_atomic(dir.path() / "config" / "autostart", "a file in the way");
  auto reg = register_listener(program);
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().rfind("cannot open the autostart folder: ", 0), 0u) << reg.error();
}

TEST_F(Agent, ExitRestartsOnlyARegisteredListenerThatIsNotRunning) {
  restart_listener_at_exit(program);
  EXPECT_FALSE(started_within(300ms)) << "not registered: nothing starts";

  std::filesystem::create_directories(entry().parent_path());
  // The entry names another path on purpose: its presence marks the listener as registered, while
  // the program to start comes from the argument.
  ASSERT_TRUE(platform::write_file_atomic(entry(), autostart_entry("/somewhere/else/kavo")));
  std::filesystem::create_directories(listener_lock().parent_path());
  // The test holds the listener's lock itself, which looks the same as a resident listener that is
  // running.
  platform::FileLock running;
  std::string error;
  ASSERT_EQ(running.try_lock(listener_lock(), platform::FileLock::Kind::Exclusive, error),
            platform::FileLock::Result::Granted);
  restart_listener_at_exit(program);
  EXPECT_FALSE(started_within(300ms)) << "a listener runs: nothing starts";

  running.release();
  restart_listener_at_exit(program);
  ASSERT_TRUE(started_within(30s)) << "started from the current path, not the entry's";
  // Exactly one line also shows that the two earlier calls did not start anything late.
  EXPECT_EQ(testing::read_lines(marker()), std::vector<std::string>{"--summon-listener"});
}

TEST_F(Agent, ARegistrationAfterTheExitBeganStartsNothing) {
  // The app's own: a registration before the exit starts the listener, and the
  // exit starts it again when it has gone.
  ListenerStarts starts(program);
  ASSERT_TRUE(starts.ensure());
  ASSERT_TRUE(started_within(30s));
  // The fake program leaves the listener lock free, so the exit finds no running listener and
  // makes the second start.
  starts.at_exit();
  ASSERT_TRUE(started_within(30s, 2));

  // A registration still on the pool when the app quits comes too late.
  std::filesystem::remove(entry());
  auto late = starts.ensure();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "cannot register the listener: Kavo is quitting");
  EXPECT_FALSE(std::filesystem::exists(entry()));
  // Two starts are already in the marker, so a third line would be the late one.
  EXPECT_FALSE(started_within(300ms, 3));
}

}  // namespace
}  // namespace kavo::listener
