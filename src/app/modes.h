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

// Writes "<message>: <detail>" (or just the message) to standard error and ends
// the process at once with a non-zero status: no exit event, no clean-up.
[[noreturn]] void fatal(const std::string& message, const std::string& detail = {});

}  // namespace kavo::app
