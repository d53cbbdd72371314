/*
 * Gives each refusal its wire form: a fixed kind string beside the message for the user.
 */
#include "attachments/error.h"

namespace kavo::attachments {

std::string_view kind_text(AttachmentErrorKind kind) {
  switch (kind) {
    case AttachmentErrorKind::TooLarge:
      return "too-large";
    case AttachmentErrorKind::Unsupported:
      return "unsupported";
    case AttachmentErrorKind::Binary:
      return "binary";
    case AttachmentErrorKind::Empty:
      return "empty";
    case AttachmentErrorKind::Folder:
      return "folder";
    case AttachmentErrorKind::Unreadable:
      return "unreadable";
    case AttachmentErrorKind::Timeout:
      return "timeout";
    case AttachmentErrorKind::ZipBomb:
      return "zip-bomb";
  }
  // Reached only by a value outside the enum, since the switch names every kind and has no
  // default.
  return "unreadable";
}

// The ordered type keeps "kind" ahead of "message" in the output.
nlohmann::ordered_json to_json(const AttachmentError& e) {
  return {{"kind", kind_text(e.kind)}, {"message", e.message}};
}

}  // namespace kavo::attachments
