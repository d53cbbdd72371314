#include "app/command_table.h"

#include "app/commands.h"
#include "models/commands.h"
#include "ollama/commands.h"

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
      command<&models::get_hardware_profile>("get_hardware_profile", Mode::Inline, "models"),
      command<&models::select_model_tier>("select_model_tier", Mode::Inline, "models"),
      command<&models::llm_options_list>("llm_options_list", Mode::Inline, "models"),
      command<&models::list_models>("list_models", Mode::Inline, "models"),
      command<&models::download_model>("download_model", Mode::Task, "models", {"id", "force"}),
      command<&models::cancel_download>("cancel_download", Mode::Inline, "models", {"id"}),

      // audio, speech recognition

      // ollama
      command<&ollama::ollama_status>("ollama_status", Mode::Task, "ollama"),
      command<&ollama::ollama_start>("ollama_start", Mode::Task, "ollama"),
      command<&ollama::ollama_install>("ollama_install", Mode::Task, "ollama", {"consent"}),
      command<&ollama::ollama_pull>("ollama_pull", Mode::Task, "ollama", {"tag"}),
      command<&ollama::ollama_cancel_pull>("ollama_cancel_pull", Mode::Inline, "ollama", {"tag"}),
      command<&ollama::ollama_list>("ollama_list", Mode::Task, "ollama"),
      command<&ollama::ollama_has>("ollama_has", Mode::Task, "ollama", {"tag"}),

      // windows

      // attachments

      // hotkey, listener

      // setup, updates
  };
}

}  // namespace kavo::app
