#pragma once
// The attachment commands: a dropped file by path, a pasted file by its bytes.
#include <string>

#include "host/command.h"

namespace kavo::attachments {

inline constexpr const char* kNotHandedOver =
    "This file was not dropped on Kavo or chosen in its file dialog, so it was not read.";

// Reads only a path the user dropped on the calling page (or chose for it in the open
// dialog), once.
host::Answer attachment_from_path(host::CommandContext& ctx, std::string path);
// Reads the raw body and the "x-file-name" header of the call itself.
host::Answer attachment_from_bytes(host::CommandContext& ctx);

}  // namespace kavo::attachments
