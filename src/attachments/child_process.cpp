/*
 * Starts a program with a fixed set of descriptors, drains its output through a pipe and turns the
 * way it ended into a ChildRun. run_child reads until the pipe closes, the output limit is reached
 * or the deadline passes, and after a closed pipe it waits for the exit under the same deadline.
 * Once the spawn has worked, each return goes through kill_and_reap.
 */
#include "attachments/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kavo::attachments {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it at scope end, which covers the early returns; -1 means none.
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Rounds up, so 0.3 ms left gives 1, and 0 comes back only once the deadline is reached. With 5000
// ms left the cap gives 1000, and the read loop simply asks again.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

void record_status(ChildRun& run, int status) {
  if (WIFEXITED(status)) {
    run.end = ChildRun::End::Exited;
    run.code = WEXITSTATUS(status);
  } else {
    run.end = ChildRun::End::Signalled;
    run.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// The negative pid signals the whole group. That must come before waitpid, since reaping frees the
// id for reuse. A child that had already exited keeps its real exit status.
void kill_and_reap(pid_t pid, ChildRun& run) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r == pid) {
    record_status(run, status);
  } else {
    run.end = ChildRun::End::Signalled;
    run.code = 0;
  }
}

}  // namespace

ChildRun run_child(const std::filesystem::path& program, const std::vector<std::string>& args, int input_fd,
                   std::chrono::milliseconds timeout, size_t max_output) {
  ChildRun run;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.code = errno;
    return run;
  }
  Fd out_read(pipe_fds[0]), out_write(pipe_fds[1]);
  // dup2 onto fd 3 only clears close-on-exec when the numbers differ.
  Fd input_copy(::fcntl(input_fd, F_DUPFD_CLOEXEC, 10));
  if (input_copy.get() < 0) {
    run.code = errno;
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, input_copy.get(), 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // Blocked and ignored signals survive exec, so the child gets an empty mask and default handling
  // whatever this process has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent holds a write end, read can never report end of file, so it goes before the
  // loop.
  out_write.reset();
  input_copy.reset();
  if (rc != 0) {
    run.code = rc;
    return run;
  }
  const auto deadline = Clock::now() + timeout;

  char chunk[64 * 1024];
  for (;;) {
    int wait = remaining_ms(deadline);
    if (wait == 0) {
      kill_and_reap(pid, run);
      // Set after kill_and_reap, which has just recorded how the child ended.
      run.end = ChildRun::End::TimedOut;
      return run;
    }
    pollfd p{out_read.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(out_read.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    size_t room = max_output - run.output.size();
    run.output.append(chunk, std::min(static_cast<size_t>(n), room));
    if (run.output.size() >= max_output) {
      run.output_cut = true;
      kill_and_reap(pid, run);
      return run;
    }
  }

  // Output closed: the child is ending, or hangs on without its output. Its
  // group is killed while the exited child still holds the group id.
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the exited child unreaped. While it still runs, WNOHANG returns 0 and si_pid
    // stays 0, which `late` relies on below.
    int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || info.si_pid == pid || Clock::now() >= deadline) {
      bool late = r == 0 && info.si_pid != pid;
      kill_and_reap(pid, run);
      if (late) run.end = ChildRun::End::TimedOut;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kavo::attachments
