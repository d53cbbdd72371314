#include "app/command_table.h"

#include "app/commands.h"
#include "attachments/commands.h"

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
      command<&attachments::attachment_from_path>("attachment_from_path", Mode::Task, "attachments", {"path"}),
      command<&attachments::attachment_from_bytes>("attachment_from_bytes", Mode::Task, "attachments"),

      // hotkey, listener

      // setup, updates
  };
}

}  // namespace kavo::app
