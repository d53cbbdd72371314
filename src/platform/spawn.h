#pragma once
// Starting child processes: an argument vector (never a shell), environment
// overrides, standard streams to /dev/null, pipes or inherited, each child in
// its own process group (or its own session when detached), no other
// descriptor inherited, and every child reaped so none is left a zombie.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::platform {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv;
  // Variables to set (a value) or remove (none); the rest is inherited.
  std::map<std::string, std::optional<std::string>> env;
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Null;
  // A new session instead of just a new process group: the child outlives us
  // quietly and takes no signals from our terminal.
  bool detach = false;
  std::optional<std::filesystem::path> cwd;
  // Our descriptor (first) given to the child as the number second (3 or
  // more); the only descriptors beyond the standard streams it gets.
  std::vector<std::pair<int, int>> keep_fds;
};

struct ExitStatus {
  bool signaled = false;
  int code = 0;  // the exit code, or the signal number when signaled
  bool success() const { return !signaled && code == 0; }
  // "exit code: 2", "exit code: 0xc0000005" when the top bit is set, "signal: 9".
  std::string text() const;
};

class Child {
 public:
  Child() = default;
  Child(pid_t pid, int in_fd, int out_fd, int err_fd) : pid_(pid), in_(in_fd), out_(out_fd), err_(err_fd) {}
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Closes our pipe ends; a child still running is reaped in the background
  // when it ends (it is not stopped).
  ~Child();

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // Pipe ends (-1 unless that stream is Stdio::Pipe); the Child keeps ownership.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void close_stdin();

  // The exit status when the child has ended, without waiting.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();
  // As wait(), but a wait that fails is an error with the system's description.
  tl::expected<ExitStatus, std::string> wait_checked();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Sends `signal` to the child's whole process group; false when it has been reaped.
  bool kill_group(int signal);
  // SIGTERM to the group, up to `grace` for it to end, then SIGKILL and wait.
  ExitStatus terminate(std::chrono::milliseconds grace);

 private:
  void close_fds();
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Error: the system's description of why the program could not be started.
tl::expected<Child, std::string> spawn(const SpawnOptions& options);

// A child dropped while running is normally reaped by a thread of its own;
// when no thread can start, it waits here for reap_finished(), which a
// long-running loop calls now and then to reap those that have ended.
void reap_later(pid_t pid);
void reap_finished();

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs to the end with stdout and stderr read through pipes (stdin /dev/null).
tl::expected<Captured, std::string> run_capture(SpawnOptions options);

// "\"...\"" with backslash, quote and control characters escaped.
std::string quoted(std::string_view text);

}  // namespace kavo::platform
