/*
 * Binds the names that pages send to the C++ functions that answer them, as one list of specs
 * built afresh on each call. The function is a template argument, so a name that matches no
 * function fails at compile time, while the quoted command name is plain data that nothing here
 * compares with it. At start-up run_normal passes the list to the host's dispatcher. The mode is
 * the choice that needs most care: Task bodies run off the main thread and may wait, whereas an
 * Inline body that waits would hold up the main thread.
 */
#include "app/command_table.h"

#include "app/commands.h"
#include "attachments/commands.h"
#include "audio/commands.h"
#include "hotkey/commands.h"
#include "listener/agent.h"
#include "models/commands.h"
#include "ollama/commands.h"
#include "savings/commands.h"
#include "settings/commands.h"
#include "setup/commands.h"
#include "stt/commands.h"
#include "updates/commands.h"
#include "vocabulary/commands.h"
#include "windows/commands.h"

namespace kavo::app {

using host::command;
using host::Mode;

// One line per command: name, where it runs, owner, argument keys in decoding
// order. A subsystem's commands join the table when the subsystem lands. A
// second function runs on the call's receipt (CommandSpec::received).
std::vector<host::CommandSpec> command_table() {
  // The key lists follow the order in which arguments are decoded: savings_record takes tokensIn
  // first and tokensOut second, so reordering keys here without changing the function would mix up
  // its arguments. Renaming a function leaves the page's side alone, but renaming a quoted command
  // or key breaks the pages that send it. Long work and its cancel command are split on purpose
  // between modes: download_model, ollama_pull and download_update are Tasks, while
  // cancel_download, ollama_cancel_pull and cancel_update_download are Inline, so a cancel does
  // not have to queue behind the work it is meant to stop.
  return {
      // shell
      command<&quit_app>("quit_app", Mode::Inline, "app"),

      // settings, vocabulary, savings
      command<&settings::get_settings>("get_settings", Mode::Inline, "settings"),
      command<&settings::set_settings>("set_settings", Mode::Inline, "settings", {"settings"}),
      command<&settings::reset_everything>("reset_everything", Mode::Inline, "settings"),
      command<&vocabulary::get_vocabulary>("get_vocabulary", Mode::Inline, "vocabulary"),
      command<&vocabulary::set_vocabulary>("set_vocabulary", Mode::Inline, "vocabulary", {"words"}),
      command<&vocabulary::add_vocabulary>("add_vocabulary", Mode::Inline, "vocabulary", {"word"}),
      command<&vocabulary::vocabulary_import>("vocabulary_import", Mode::Task, "vocabulary", {"path"}),
      command<&vocabulary::vocabulary_export>("vocabulary_export", Mode::Task, "vocabulary", {"path"}),
      command<&savings::get_savings>("get_savings", Mode::Inline, "savings"),
      // A save waits for the disk: off the main thread, the ledger keeps its own lock.
      command<&savings::savings_record>("savings_record", Mode::Task, "savings", {"tokensIn", "tokensOut"}),

      // models, downloads
      // The hardware probe may wait seconds for the graphics tool: never on the main thread.
      command<&models::get_hardware_profile>("get_hardware_profile", Mode::Task, "models"),
      command<&models::select_model_tier>("select_model_tier", Mode::Task, "models"),
      command<&models::llm_options_list>("llm_options_list", Mode::Task, "models"),
      command<&models::list_models>("list_models", Mode::Inline, "models"),
      command<&models::download_model, &models::download_model_received>("download_model", Mode::Task, "models",
                                                                         {"id", "force"}),
      command<&models::cancel_download>("cancel_download", Mode::Inline, "models", {"id"}),

      // audio, speech recognition
      command<&audio::audio_start>("audio_start", Mode::Inline, "audio"),
      command<&audio::audio_stop>("audio_stop", Mode::Inline, "audio"),
      command<&audio::audio_clear>("audio_clear", Mode::Inline, "audio"),
      command<&audio::audio_list_devices>("audio_list_devices", Mode::Inline, "audio"),
      command<&stt::stt_start>("stt_start", Mode::Task, "stt"),
      command<&stt::stt_stop>("stt_stop", Mode::Task, "stt"),
      command<&stt::final_pass_run>("final_pass_run", Mode::Task, "stt"),

      // ollama
      command<&ollama::ollama_status>("ollama_status", Mode::Task, "ollama"),
      command<&ollama::ollama_start>("ollama_start", Mode::Task, "ollama"),
      command<&ollama::ollama_install>("ollama_install", Mode::Task, "ollama", {"consent"}),
      command<&ollama::ollama_pull, &ollama::ollama_pull_received>("ollama_pull", Mode::Task, "ollama", {"tag"}),
      command<&ollama::ollama_cancel_pull>("ollama_cancel_pull", Mode::Inline, "ollama", {"tag"}),
      command<&ollama::ollama_list>("ollama_list", Mode::Task, "ollama"),
      command<&ollama::ollama_has>("ollama_has", Mode::Task, "ollama", {"tag"}),

      // windows
      command<&windows::show_chat>("show_chat", Mode::Inline, "windows"),
      command<&windows::focus_chat>("focus_chat", Mode::Inline, "windows"),
      command<&windows::hide_chat>("hide_chat", Mode::Inline, "windows"),
      command<&windows::show_context_menu>("show_context_menu", Mode::Inline, "windows"),

      // attachments
      command<&attachments::attachment_from_path>("attachment_from_path", Mode::Task, "attachments", {"path"}),
      command<&attachments::attachment_from_bytes>("attachment_from_bytes", Mode::Task, "attachments"),

      // hotkey, listener
      // Waits for the summon gesture's launch apply, which runs off the main thread.
      command<&hotkey::get_notice>("get_notice", Mode::Task, "hotkey"),
      command<&hotkey::summon_capture_start>("summon_capture_start", Mode::Inline, "hotkey"),
      command<&hotkey::summon_capture_end>("summon_capture_end", Mode::Inline, "hotkey"),
      command<&hotkey::summon_set_paused>("summon_set_paused", Mode::Inline, "hotkey", {"paused"}),
      command<&hotkey::take_launch_summon>("take_launch_summon", Mode::Inline, "hotkey"),
      command<&listener::summon_listener_ensure>("summon_listener_ensure", Mode::Task, "listener"),

      // setup, updates
      command<&setup::get_setup_state>("get_setup_state", Mode::Inline, "setup"),
      command<&setup::save_setup_state>("save_setup_state", Mode::Inline, "setup", {"state"}),
      command<&setup::setup_mock_enabled>("setup_mock_enabled", Mode::Inline, "setup"),
      command<&setup::hotkey_permission_status>("hotkey_permission_status", Mode::Inline, "setup"),
      command<&setup::mic_permission_status>("mic_permission_status", Mode::Inline, "setup"),
      command<&setup::open_permission_settings>("open_permission_settings", Mode::Inline, "setup"),
      command<&setup::hotkey_request_permission>("hotkey_request_permission", Mode::Task, "setup"),
      command<&setup::mic_request_permission>("mic_request_permission", Mode::Task, "setup"),
      command<&updates::check_for_update>("check_for_update", Mode::Task, "updates"),
      command<&updates::download_update>("download_update", Mode::Task, "updates"),
      command<&updates::cancel_update_download>("cancel_update_download", Mode::Inline, "updates"),
      command<&updates::install_update>("install_update", Mode::Inline, "updates"),
      command<&updates::open_release_page>("open_release_page", Mode::Inline, "updates", {"url"}),
  };
}

}  // namespace kavo::app
