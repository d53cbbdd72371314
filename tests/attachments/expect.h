#pragma once
// Readable failures for attachment results in test output.
#include <ostream>

#include "attachments/attachment.h"

namespace kavo::attachments {

inline void PrintTo(const AttachmentError& e, std::ostream* os) { *os << kind_text(e.kind) << ": " << e.message; }

// The rejection, or a marker that never equals one when the call succeeded.
template <class T>
AttachmentError error_of(const Result<T>& r) {
  return r ? AttachmentError{AttachmentErrorKind::Unreadable, "(no error: the call succeeded)"} : r.error();
}

}  // namespace kavo::attachments
