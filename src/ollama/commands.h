#pragma once
// The commands that manage the local model server.
#include <string>

#include "host/command.h"

namespace kavo::ollama {

host::Answer ollama_status(host::CommandContext& ctx);
host::Answer ollama_start(host::CommandContext& ctx);
host::Answer ollama_install(host::CommandContext& ctx, bool consent);
host::Answer ollama_pull(host::CommandContext& ctx, std::string tag);
// ollama_pull's receipt: from then on `tag` is pulling, so a cancel finds it.
host::Answer ollama_pull_received(host::CommandContext& ctx, std::string tag);
host::Answer ollama_cancel_pull(host::CommandContext& ctx, std::string tag);
host::Answer ollama_list(host::CommandContext& ctx);
host::Answer ollama_has(host::CommandContext& ctx, std::string tag);

}  // namespace kavo::ollama
