#pragma once
// Registering the resident listener to start at login (an XDG autostart entry
// named for "Kavo summon listener"), starting it, and starting it again when
// the app exits.
#include <filesystem>
#include <mutex>
#include <string>
#include <tl/expected.hpp>

#include "host/command.h"

namespace kavo::listener {

// $XDG_CONFIG_HOME (or ~/.config)/autostart/kavo-summon-listener.desktop.
tl::expected<std::filesystem::path, std::string> autostart_entry_path();

// The entry's text for `exe`: its Exec line holds the quoted, escaped path and
// "--summon-listener".
std::string autostart_entry(const std::filesystem::path& exe);

// Starts `exe --summon-listener` detached; it is not waited for.
// Error: "cannot start the listener: {}".
tl::expected<void, std::string> start_listener(const std::filesystem::path& exe);

// Writes the autostart entry for `exe` (this executable when empty) and starts
// the listener. Errors: "cannot find Kavo: {}", "cannot open the autostart
// folder: {}", "cannot register the listener: {}", "cannot start the listener: {}".
tl::expected<void, std::string> register_listener(const std::filesystem::path& exe = {});

// Part of the app's exit: starts the listener when it is registered and not
// running. Only a failed start is logged. `exe` empty: this executable.
void restart_listener_at_exit(const std::filesystem::path& exe = {});

// The app's listener starts, ordered against its exit: a registration still
// queued or running on the pool when the app quits must not start a listener
// once the exit has begun, or one would appear after the app has gone. The
// exit waits for a registration already under way, so every listener it
// leaves behind has started by the time the app ends.
class ListenerStarts {
 public:
  // `exe` empty: this executable.
  explicit ListenerStarts(std::filesystem::path exe = {}) : exe_(std::move(exe)) {}

  // register_listener, unless the exit has begun: then nothing is written or
  // started, and the error is "cannot register the listener: Kavo is quitting".
  tl::expected<void, std::string> ensure();

  // Run by the app's exit handler: refuses every later ensure(), then
  // restart_listener_at_exit.
  void at_exit();

 private:
  std::mutex mutex_;
  bool exiting_ = false;
  std::filesystem::path exe_;
};

// Command: ListenerStarts::ensure on the blocking pool; null or its error.
host::Answer summon_listener_ensure(host::CommandContext& ctx);

}  // namespace kavo::listener
