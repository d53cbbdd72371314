#pragma once
// Runs a helper program under a deadline and collects its standard output.
// Private to attachments; the child never outlives the call.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kavo::attachments {

struct ChildRun {
  enum class End {
    Exited,     // `code` is the exit status
    Signalled,  // `code` is the signal
    TimedOut,   // killed at the deadline
    NotStarted  // `code` is the errno of the launch
  };
  End end = End::NotStarted;
  int code = 0;
  std::string output;
  bool output_cut = false;  // stopped (and killed) after `max_output` bytes
};

// The child gets `args` (argv[0] first), /dev/null as stdin and stderr, a pipe
// as stdout, `input_fd` as its fd 3 and no other descriptor. It runs in its
// own process group, which is killed at the deadline; the child is always reaped.
ChildRun run_child(const std::filesystem::path& program, const std::vector<std::string>& args, int input_fd,
                   std::chrono::milliseconds timeout, size_t max_output);

}  // namespace kavo::attachments
