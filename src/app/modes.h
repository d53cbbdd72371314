#pragma once
// The command line: which process mode, and whether the app was summoned.
#include <string>
#include <vector>

namespace kavo::app {

struct LaunchMode {
  bool listener = false;  // --summon-listener: the resident summon listener
  bool summon = false;    // --summon (normal mode only)
};

// Arguments after the program name, compared whole and case-sensitively.
LaunchMode parse_launch_mode(const std::vector<std::string>& args);

// The resident mode: replaces this process with the listener's executable
// beside it, with the same arguments, before any windowing library starts.
[[noreturn]] void exec_listener(char** argv);

// Writes "<message>: <detail>" (or just the message) to standard error and ends
// the process at once with a non-zero status: no exit event, no clean-up.
[[noreturn]] void fatal(const std::string& message, const std::string& detail = {});

}  // namespace kavo::app
