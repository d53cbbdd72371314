/*
 * Decides from the command line which process this becomes, and provides the two ways out that
 * never return: replacing the process with the listener, and ending it with an error. Both work
 * before Qt or the logs are up, which is why errors go straight to standard error.
 */
#include "app/modes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "listener/run.h"
#include "platform/paths.h"

namespace kavo::app {

LaunchMode parse_launch_mode(const std::vector<std::string>& args) {
  LaunchMode mode;
  for (const auto& a : args) {
    if (a == "--summon-listener") mode.listener = true;
    if (a == "--summon") mode.summon = true;
  }
  // The listener wins when both flags are given, in either order: "--summon --summon-listener"
  // yields listener true and summon false.
  if (mode.listener) mode.summon = false;
  return mode;
}

void exec_listener(char** argv) {
  auto self = platform::current_exe();
  if (!self) fatal("cannot start the summon listener", self.error());
  auto program = self->parent_path() / listener::kListenerExecutable;
  ::execv(program.c_str(), argv);
  // Reached only when execv failed, since on success this program no longer exists; errno still
  // holds its reason.
  fatal("cannot start the summon listener", program.string() + ": " + std::strerror(errno));
}

void fatal(const std::string& message, const std::string& detail) {
  if (detail.empty())
    std::fprintf(stderr, "%s\n", message.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", message.c_str(), detail.c_str());
  // _Exit does not flush stdio buffers, so the message has to be pushed out first.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace kavo::app
