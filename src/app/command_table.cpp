#include "app/command_table.h"

#include "app/commands.h"
#include "audio/commands.h"
#include "stt/commands.h"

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
      command<&audio::audio_start>("audio_start", Mode::Inline, "audio"),
      command<&audio::audio_stop>("audio_stop", Mode::Inline, "audio"),
      command<&audio::audio_clear>("audio_clear", Mode::Inline, "audio"),
      command<&audio::audio_list_devices>("audio_list_devices", Mode::Inline, "audio"),
      command<&stt::stt_start>("stt_start", Mode::Task, "stt"), command<&stt::stt_stop>("stt_stop", Mode::Task, "stt"),
      command<&stt::final_pass_run>("final_pass_run", Mode::Task, "stt"),

      // ollama

      // windows

      // attachments

      // hotkey, listener

      // setup, updates
  };
}

}  // namespace kavo::app
