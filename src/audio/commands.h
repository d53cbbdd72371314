#pragma once
// The recording commands the pages call: all run inline on the main thread.
#include "host/command.h"

namespace kavo::audio {

host::Answer audio_start(host::CommandContext& ctx);
host::Answer audio_stop(host::CommandContext& ctx);
host::Answer audio_clear(host::CommandContext& ctx);
host::Answer audio_list_devices(host::CommandContext& ctx);

}  // namespace kavo::audio
