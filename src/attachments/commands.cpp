/*
 * Turns a dropped path or the raw body of a call into an attachment record, and any refusal into
 * an error record. Both commands run their work inside guarded, which also turns an exception into
 * an "unreadable" answer, so the caller gets one reply either way.
 */
#include "attachments/commands.h"

#include <algorithm>
#include <cctype>

#include "attachments/attachment.h"
#include "attachments/file_reader.h"

namespace kavo::attachments {
namespace {

host::Answer answer(const Result<Attachment>& result) {
  if (result) return host::ok(to_json(*result));
  return host::reject(to_json(result.error()));
}

// Any failure of the work itself still gets its one record.
template <class Work>
host::Answer guarded(Work work) {
  try {
    return answer(work());
  } catch (...) {
    return host::reject(to_json(AttachmentError{AttachmentErrorKind::Unreadable, "This file could not be read."}));
  }
}

// Only the characters of `a` are lowered, so `b` must be given in lower case. The four-iterator
// form also makes names of different length unequal.
bool header_name_is(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

std::string name_from_headers(const std::map<std::string, std::string>& headers) {
  for (const auto& [key, value] : headers) {
    if (!header_name_is(key, "x-file-name")) continue;
    // An encoded name is plain ASCII, so one byte outside TAB and 0x20 to 0x7E makes the whole
    // value fall back to "attachment" without decoding.
    bool printable =
        std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
    return printable ? decode_file_name_header(value) : "attachment";
  }
  return "attachment";
}

}  // namespace

host::Answer attachment_from_path(host::CommandContext& ctx, std::string path) {
  if (!ctx.app.path_grants().take(ctx.call.window, path, {host::PathSource::Drop, host::PathSource::OpenDialog}))
    return answer(fail(AttachmentErrorKind::Unreadable, kNotHandedOver));
  return guarded([&] { return read_attachment_file(path); });
}

host::Answer attachment_from_bytes(host::CommandContext& ctx) {
  return guarded([&]() -> Result<Attachment> {
    std::string name = name_from_headers(ctx.call.headers);
    // Null when the call carried some other kind of payload than raw bytes.
    const auto* body = std::get_if<host::Bytes>(&ctx.call.payload);
    if (!body) return fail(AttachmentErrorKind::Unreadable, "The pasted file could not be read.");
    return extract_attachment_text(name, body->data);
  });
}

}  // namespace kavo::attachments
