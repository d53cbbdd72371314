#pragma once
// A dropped file, given by its path: regular files only, links resolved,
// size checked before opening.
#include <string_view>

#include "attachments/attachment.h"

namespace kavo::attachments {

Result<Attachment> read_attachment_file(std::string_view path);

}  // namespace kavo::attachments
