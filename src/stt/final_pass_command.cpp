/*
 * Runs the final pass over the recorded take and turns its outcome into the command's JSON answer,
 * with the time limit and the on/off switch read from the settings.
 */
#include "audio/session.h"
#include "settings/settings.h"
#include "stt/commands.h"
#include "stt/final_pass.h"

namespace kavo::stt {

host::Answer final_pass_run(host::CommandContext& ctx) {
  const auto settings = settings::current(ctx.app).finalPass;
  auto audio_state = ctx.state<audio::AudioState>("audio");
  if (!audio_state) return host::reject(audio_state.error());
  auto state = ctx.state<FinalPassState>("state");
  if (!state) return host::reject(state.error());
  try {
    // A missing state rejects earlier and leaves the recording as it was.
    auto outcome = run_final_pass(ctx.app, *(*audio_state)->recording(), **state,
                                  std::chrono::seconds(settings.timeout_seconds), settings.enabled);
    return host::ok(to_json(outcome));
  } catch (const std::exception& e) {
    return host::reject(std::string("final pass task failed: ") + e.what());
  }
}

}  // namespace kavo::stt
