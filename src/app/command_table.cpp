#include "app/command_table.h"

#include "app/commands.h"
#include "hotkey/commands.h"
#include "listener/agent.h"

namespace kavo::app {

using host::command;
using host::Mode;

// One line per command: name, where it runs, owner, argument keys in decoding
// order. A subsystem's commands join the table when the subsystem lands.
std::vector<host::CommandSpec> command_table() {
  return {
      // shell
      command<&quit_app>("quit_app", Mode::Inline, "app"),

      // settings, vocabulary, savings

      // models, downloads

      // audio, speech recognition

      // ollama

      // windows

      // attachments

      // hotkey, listener
      command<&hotkey::get_notice>("get_notice", Mode::Inline, "hotkey"),
      command<&hotkey::summon_capture_start>("summon_capture_start", Mode::Inline, "hotkey"),
      command<&hotkey::summon_capture_end>("summon_capture_end", Mode::Inline, "hotkey"),
      command<&hotkey::summon_set_paused>("summon_set_paused", Mode::Inline, "hotkey", {"paused"}),
      command<&hotkey::take_launch_summon>("take_launch_summon", Mode::Inline, "hotkey"),
      command<&listener::summon_listener_ensure>("summon_listener_ensure", Mode::Task, "listener"),

      // setup, updates
  };
}

}  // namespace kavo::app
