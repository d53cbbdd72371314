#pragma once
// The update commands: check, download, cancel, install, and the release page.
#include <string>

#include "host/command.h"

namespace kavo::updates {

host::Answer check_for_update(host::CommandContext& ctx);
host::Answer download_update(host::CommandContext& ctx);
host::Answer cancel_update_download(host::CommandContext& ctx);
host::Answer install_update(host::CommandContext& ctx);
host::Answer open_release_page(host::CommandContext& ctx, std::string url);

}  // namespace kavo::updates
