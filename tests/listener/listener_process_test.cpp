// The resident listener as a process: the lock, the rest while the app runs,
// and opening the app on a hold of K (under Xvfb, driven by xdotool).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>

#include "hotkey/running_lock.h"
#include "hotkey/x11_test_window.h"
#include "listener/process_support.h"
#include "listener/run.h"
#include "platform/file_lock.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/x11_grab.h"
#include "support/xvfb.h"

namespace kavo::listener {
namespace {

using namespace std::chrono_literals;

bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs real listener processes against a private data folder and, where the tools exist, a virtual
// X server shared by the whole suite. Tests find out what a listener does from outside: by its
// lock, its grab of K, its exit status and the marker file that the started app writes.
class ListenerProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xlib requires this before its other calls when threads may share it.
    XInitThreads();
    if (have_tool("Xvfb") && have_tool("xdotool")) server_ = std::make_unique<testing::Xvfb>();
  }
  static void TearDownTestSuite() { server_.reset(); }
  // Ends and reaps the listeners still in started_ before the temporary directory they use is
  // removed.
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGTERM);
      int status;
      ::waitpid(pid, &status, 0);
    }
  }
  bool have_desktop() const { return server_ && !server_->display().empty(); }

  std::filesystem::path data_dir() { return dir.path() / "data" / "com.quenlarkworks.kavo"; }
  std::filesystem::path marker() { return dir.path() / "app-starts.txt"; }

  // The environment is built from scratch, so the listener sees neither the real user's folders
  // nor the real display. Without a virtual server DISPLAY stays unset. Returns -1 if the spawn
  // fails.
  pid_t start_listener() {
    std::vector<std::string> env = {"HOME=" + dir.path().string(), "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                    "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                    "KAVO_TEST_MARKER=" + marker().string(), "PATH=/usr/bin:/bin"};
    if (have_desktop()) env.push_back("DISPLAY=" + server_->display());
    std::vector<std::string> argv = {LISTENER_FIXTURE, "--summon-listener"};
    std::vector<char*> envp, args;
    // These pointers refer into the strings of `env` and `argv`, so neither vector may change from
    // here until the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    started_.push_back(pid);
    return pid;
  }
  // The exit status once the process ends within `wait`, or -1.
  int exit_status(pid_t pid, std::chrono::milliseconds wait) {
    int status = 0;
    // With WNOHANG waitpid gives 0 while the process runs, and the poll that returns the pid has
    // also reaped it.
    bool ended = testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, wait);
    if (!ended) return -1;
    // Once reaped, the pid may be reused, so TearDown must no longer signal it. Death by a signal
    // also gives -1 below.
    std::erase(started_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool listener_lock_held() {
    std::string error;
    // A shared probe is refused only by an exclusive holder, and probing this way does not need
    // the lock for itself.
    return platform::FileLock::probe(data_dir() / kListenerLockName, platform::FileLock::Kind::Shared, error) ==
           platform::FileLock::Result::Busy;
  }
  // Holds K until `done` holds (or, with none, for a time past the threshold).
  void hold_k(std::function<bool()> done) {
    ASSERT_EQ(server_->xdotool({"keydown", "k"}), 0);
    // A failed expectation does not return, so the key is still released and cannot stay down for
    // the next test on the shared server.
    if (done)
      EXPECT_TRUE(testing::eventually(done));
    else
      std::this_thread::sleep_for(700ms);
    ASSERT_EQ(server_->xdotool({"keyup", "k"}), 0);
  }
  bool k_grabbed() { return testing::key_grabbed(server_->display(), XK_k); }

  testing::TempDir dir;
  std::vector<pid_t> started_;
  static std::unique_ptr<testing::Xvfb> server_;
};
std::unique_ptr<testing::Xvfb> ListenerProcess::server_;

TEST_F(ListenerProcess, ASecondListenerExitsWithZero) {
  pid_t first = start_listener();
  ASSERT_GT(first, 0);
  // Without this wait the second process could take the lock first, and the wrong one would exit.
  ASSERT_TRUE(testing::eventually([&] { return listener_lock_held(); }));
  pid_t second = start_listener();
  EXPECT_EQ(exit_status(second, 30s), 0);
  // Here -1 is the wanted result: the process had not ended after 200 ms.
  EXPECT_EQ(exit_status(first, 200ms), -1) << "the first one keeps running";
}

TEST_F(ListenerProcess, HoldingKWhileTheAppIsClosedOpensItOnce) {
  if (!have_desktop()) KAVO_DESKTOP_MISSING("Xvfb and xdotool are needed to hold K");
  pid_t listener = start_listener();
  ASSERT_GT(listener, 0);
  ASSERT_TRUE(testing::eventually([&] { return listener_lock_held(); }));
  ASSERT_TRUE(testing::eventually([&] { return k_grabbed(); })) << "first tick, hook start and the grab of K";
  // K stays down until the app's start is recorded, so the test does not depend on the exact
  // threshold.
  hold_k([&] { return testing::read_lines(marker()).size() == 1; });
  EXPECT_EQ(testing::read_lines(marker()), std::vector<std::string>{"--summon"});

  hold_k(nullptr);  // within 15 seconds of the first start
  // Leaves time for a wrong second start to reach the marker before the lines are counted.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(testing::read_lines(marker()).size(), 1u);
  // The app it opened has ended by now, and the listener must have reaped it.
  EXPECT_TRUE(testing::eventually([&] { return testing::children_of(listener) == 0; }));
}

TEST_F(ListenerProcess, WhileTheAppRunsTheListenerRestsAndKPasses) {
  if (!have_desktop()) KAVO_DESKTOP_MISSING("Xvfb and xdotool are needed to hold K");
  std::filesystem::create_directories(data_dir());
  // Holding the running lock makes the test process stand in for the open app.
  platform::FileLock running;
  std::string error;
  ASSERT_EQ(running.try_lock(data_dir() / hotkey::kRunningLockName, platform::FileLock::Kind::Exclusive, error),
            platform::FileLock::Result::Granted);
  // The window takes the focus before the hold, so an ungrabbed K is delivered to it.
  testing::X11TestWindow window(server_->display());
  ASSERT_TRUE(window.ok());
  pid_t listener = start_listener();
  ASSERT_GT(listener, 0);
  ASSERT_TRUE(testing::eventually([&] { return listener_lock_held(); }));
  std::this_thread::sleep_for(400ms);  // a chance to grab K wrongly on its first tick
  hold_k(nullptr);
  // Auto-repeat can turn one hold into several characters, such as "kkk", so only the first is
  // compared.
  EXPECT_EQ(window.typed(30s, 1).substr(0, 1), "k") << "K is not grabbed while resting";
  std::this_thread::sleep_for(300ms);
  // The hold lasted past the threshold, so an empty marker shows that the resting listener did not
  // act on it.
  EXPECT_TRUE(testing::read_lines(marker()).empty());
}

}  // namespace
}  // namespace kavo::listener
