/*
 * Starts programs in sessions of their own and collects their exit status, so that ended children
 * do not stay as zombies. A pid from spawn_detached goes to wait_for_exit, which blocks, or to
 * reap_in_background, which does the same wait on a detached thread. If that thread cannot start,
 * the pid joins a mutex-guarded list that reap_finished polls without blocking.
 */
#include "listener/detached.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace kavo::listener {

namespace {

std::mutex orphans_mutex;
std::vector<pid_t> orphans;

std::string status_text(int status) {
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  return fmt::format("exit code: {}", WEXITSTATUS(status));
}

}  // namespace

tl::expected<pid_t, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> argv_store;
  argv_store.push_back(program.string());
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  // These pointers lead into argv_store, so it has to be complete first: growing it later could
  // move the strings.
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added, so 0 to 2 are already open when the rest is
  // closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec; without these two sets the child would start with
  // whatever this process had blocked or ignored.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return tl::unexpected(std::string(std::strerror(rc)));
  return pid;
}

tl::expected<std::string, std::string> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  return status_text(status);
}

void reap_later(pid_t pid) {
  std::lock_guard lock(orphans_mutex);
  orphans.push_back(pid);
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_for_exit(pid); }).detach();
  } catch (const std::system_error&) {
    reap_later(pid);
  }
}

void reap_finished() {
  std::lock_guard lock(orphans_mutex);
  std::erase_if(orphans, [](pid_t pid) {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 while the child runs, which keeps the pid. ECHILD means there is no such
    // child to wait for, so the entry goes too.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

}  // namespace kavo::listener
