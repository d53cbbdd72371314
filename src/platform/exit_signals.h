#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C) turned into bytes on a
// pipe, so that the event loop can end the app through its normal exit path
// instead of the signal ending the process on the spot.
#include <string>
#include <tl/expected.hpp>

namespace kavo::platform {

// Installs the handlers (once per process); answers the pipe's read end, which
// is non-blocking and closed on exec.
tl::expected<int, std::string> route_exit_signals();

// Empties the pipe; answers the last signal number read, or 0 when none was waiting.
int take_exit_signal(int fd);

}  // namespace kavo::platform
