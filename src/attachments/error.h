/*
 * Defines a refusal as a kind plus a message, and Result as either a value or such a refusal.
 */
#pragma once
// Why an attachment is refused, and the result type every reader returns.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::attachments {

enum class AttachmentErrorKind { TooLarge, Unsupported, Binary, Empty, Folder, Unreadable, Timeout, ZipBomb };

std::string_view kind_text(AttachmentErrorKind kind);

struct AttachmentError {
  AttachmentErrorKind kind;
  std::string message;
  bool operator==(const AttachmentError&) const = default;
};

template <class T>
using Result = tl::expected<T, AttachmentError>;

// Returns the bare unexpected value, which converts to a Result of any type, so one call fits
// every reader.
inline tl::unexpected<AttachmentError> fail(AttachmentErrorKind kind, std::string message) {
  return tl::unexpected(AttachmentError{kind, std::move(message)});
}

nlohmann::ordered_json to_json(const AttachmentError& e);

}  // namespace kavo::attachments
