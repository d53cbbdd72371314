/*
 * Starts programs with posix_spawn and looks after each process until its status is collected.
 * Spawning plans the child's streams and kept descriptors as file actions, then hands the pid and
 * our pipe ends to a Child. That object remembers the status, because a process can be reaped only
 * once. A Child dropped without a wait leaves the reaping to a detached thread or, if none can be
 * started, to a list that a later sweep works through.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace kavo::platform {

namespace {

// Guards `orphans`, the pids left for reap_finished to collect.
std::mutex orphans_mutex;
std::vector<pid_t> orphans;

ExitStatus decode(int raw) {
  if (WIFSIGNALED(raw)) return {true, WTERMSIG(raw)};
  return {false, WEXITSTATUS(raw)};
}

// The reset to -1 makes a second call harmless; otherwise it could close an unrelated file that
// has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// An override with a value replaces the inherited variable and one without a value removes it.
// Overridden names are left out of the copy first, so none of them appears twice.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (!overrides.contains(name)) env.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// Sets up one standard stream of the child. For a pipe, `ours` receives our
// end and `child_end` the end to close in this process once the child exists.
int plan_stream(posix_spawn_file_actions_t* fa, Stdio how, int target, bool child_reads, int& ours, int& child_end) {
  if (how == Stdio::Inherit) return 0;
  if (how == Stdio::Null)
    return posix_spawn_file_actions_addopen(fa, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  // The child reads from its standard input and writes to the other two, so the ends swap roles.
  child_end = child_reads ? fds[0] : fds[1];
  ours = child_reads ? fds[1] : fds[0];
  // Both ends are close-on-exec; dup2 gives the child a plain copy.
  return posix_spawn_file_actions_adddup2(fa, child_end, target);
}

// Gives the child the descriptors of `keep`. Each goes through a close-on-exec
// copy numbered above every target, so no dup2 overwrites a source still to
// come and none maps a number onto itself (which would keep close-on-exec).
// `copies` receives the copies to close once the child exists.
int plan_kept(posix_spawn_file_actions_t* fa, const std::vector<std::pair<int, int>>& keep, std::vector<int>& copies) {
  // Starting at 2 means that with nothing to keep, every descriptor from 3 up is closed in the
  // child.
  int top = 2;
  for (const auto& [ours, target] : keep) {
    if (target < 3) return EINVAL;
    top = std::max(top, target);
  }
  std::vector<bool> kept(static_cast<size_t>(top) + 1, false);
  for (const auto& [ours, target] : keep) {
    // For the pairs 5 to 4 and 4 to 5, `top` is 5 and both copies get numbers from 6 up, so the
    // swap works.
    int copy = ::fcntl(ours, F_DUPFD_CLOEXEC, top + 1);
    if (copy < 0) return errno;
    copies.push_back(copy);
    if (int rc = posix_spawn_file_actions_adddup2(fa, copy, target); rc != 0) return rc;
    kept[static_cast<size_t>(target)] = true;
  }
  // The closing comes after the dup2 actions, which still need the copies. With 5 as the only
  // target, 3 and 4 are closed here and 6 upwards, copies included, by the last action.
  for (int fd = 3; fd <= top; ++fd)
    if (!kept[static_cast<size_t>(fd)]) posix_spawn_file_actions_addclose(fa, fd);
  return posix_spawn_file_actions_addclosefrom_np(fa, top + 1);
}

}  // namespace

std::string ExitStatus::text() const {
  if (signaled) return fmt::format("signal: {}", code);
  auto u = static_cast<uint32_t>(code);
  // Shows a negative code as its 32-bit pattern: -1 gives 0xffffffff.
  if (u & 0x80000000u) return fmt::format("exit code: 0x{:x}", u);
  return fmt::format("exit code: {}", code);
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    pid_ = o.pid_;
    reaped_ = o.reaped_;
    status_ = o.status_;
    in_ = o.in_;
    out_ = o.out_;
    err_ = o.err_;
    // The source gives up its pid and descriptors, so its destructor neither reaps nor closes what
    // now belongs here.
    o.pid_ = -1;
    o.in_ = o.out_ = o.err_ = -1;
  }
  return *this;
}

// Neither kills the process nor waits for it: a running child goes on, and the thread only
// collects its status so that no zombie stays. The thread gets a copy of the pid because this
// object is gone by then.
Child::~Child() {
  close_fds();
  if (pid_ > 0 && !reaped_) {
    pid_t pid = pid_;
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      reap_later(pid);
    }
  }
  pid_ = -1;
}

void Child::close_fds() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Child::close_stdin() { close_fd(in_); }

// Empty while the child runs, but also for a Child without a process and when waitpid fails.
std::optional<ExitStatus> Child::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  if (reaped_) return status_;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = decode(raw);
    return status_;
  }
  return std::nullopt;
}

// Cannot tell a failed wait from a real default status; wait_checked can.
ExitStatus Child::wait() { return wait_checked().value_or(ExitStatus{}); }

tl::expected<ExitStatus, std::string> Child::wait_checked() {
  if (pid_ <= 0 || reaped_) return status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  int error = errno;
  // Set even when waitpid failed, so that later calls neither wait for this pid nor signal it.
  reaped_ = true;
  status_ = r == pid_ ? decode(raw) : ExitStatus{};
  if (r != pid_) return tl::unexpected(std::string(std::strerror(error)));
  return status_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Checked before the deadline, so a timeout of zero still looks once.
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Child::kill_group(int signal) {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (pid_ <= 0 || reaped_) return false;
  // The negative pid addresses the whole group; the child alone is tried when that fails.
  return ::kill(-pid_, signal) == 0 || ::kill(pid_, signal) == 0;
}

ExitStatus Child::terminate(std::chrono::milliseconds grace) {
  kill_group(SIGTERM);
  if (auto s = wait_for(grace)) {
    // The leader is gone; stragglers of its group go too.
    ::kill(-pid_, SIGKILL);
    return *s;
  }
  // SIGKILL cannot be caught or ignored, so the unbounded wait that follows is for a process
  // already told to die.
  kill_group(SIGKILL);
  return wait();
}

tl::expected<Child, std::string> spawn(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return tl::unexpected(std::string("no program given"));
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  int ours[3] = {-1, -1, -1};
  std::vector<int> child_ends;
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int fd : child_ends) ::close(fd);
  };
  const Stdio how[3] = {options.in, options.out, options.err};
  for (int i = 0; i < 3; ++i) {
    int child_end = -1;
    int rc = plan_stream(&fa, how[i], i, i == 0, ours[i], child_end);
    // Recorded before the result is checked, so that cleanup also closes it when planning failed
    // after the pipe was made.
    if (child_end >= 0) child_ends.push_back(child_end);
    if (rc != 0) {
      cleanup();
      for (int& fd : ours) close_fd(fd);
      return tl::unexpected(std::string(std::strerror(rc)));
    }
  }
  // Planned after the streams, because a kept target may reuse the number of a pipe end, which by
  // then has been duplicated. The copies join `child_ends` and are closed with them.
  if (int rc = plan_kept(&fa, options.keep_fds, child_ends); rc != 0) {
    cleanup();
    for (int& fd : ours) close_fd(fd);
    return tl::unexpected(std::string(std::strerror(rc)));
  }
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // Either way the child leads a group whose id is its own pid, which kill_group and terminate
  // depend on.
  flags |= options.detach ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise be inherited across exec, and the child might not
  // react to SIGTERM.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = child_environment(options.env);
  std::vector<char*> envp;
  // These pointers lead into `env_strings`, which must stay unchanged until the spawn call is
  // done.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The error comes back as the return value, not in errno. A program name without a slash is
  // searched for on PATH.
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  // Needed after success too: while this process held the write end of the child's output, reading
  // it would never reach the end.
  cleanup();
  if (rc != 0) {
    for (int& fd : ours) close_fd(fd);
    return tl::unexpected(std::string(std::strerror(rc)));
  }
  return Child(pid, ours[0], ours[1], ours[2]);
}

void reap_later(pid_t pid) {
  std::lock_guard lock(orphans_mutex);
  orphans.push_back(pid);
}

void reap_finished() {
  std::lock_guard lock(orphans_mutex);
  std::erase_if(orphans, [](pid_t pid) {
    int raw;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    // Drops a pid once it is reaped or no longer our child; one still running gives 0 and stays
    // listed.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Replaces the caller's stream settings. Both outputs are read side by side, since a child blocked
// on one full pipe would never finish the other.
tl::expected<Captured, std::string> run_capture(SpawnOptions options) {
  options.in = Stdio::Null;
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto child = spawn(options);
  if (!child) return tl::unexpected(child.error());
  Captured result;
  pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[16384];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so reading goes on until it returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so the finished stream drops out while the other
        // continues.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Reached once both streams have ended, which a grandchild holding them open can delay beyond
  // the child's own exit.
  result.status = child->wait();
  return result;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (ch < 0x20 || ch == 0x7f)
          out += fmt::format("\\u{{{:x}}}", ch);
        else
          out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

}  // namespace kavo::platform
