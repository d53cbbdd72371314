#pragma once
// The attachment commands: a dropped file by path, a pasted file by its bytes.
#include <string>

#include "host/command.h"

namespace kavo::attachments {

host::Answer attachment_from_path(host::CommandContext& ctx, std::string path);
// Reads the raw body and the "x-file-name" header of the call itself.
host::Answer attachment_from_bytes(host::CommandContext& ctx);

}  // namespace kavo::attachments
