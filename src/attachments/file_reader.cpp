/*
 * Loads a file into memory and passes its bytes to extract_attachment_text. The path is checked by
 * type and size first, then opened, and the open descriptor is checked again because the file may
 * have changed in between. The name shown comes from the path as given, so a link keeps its own
 * name and not that of its target.
 */
#include "attachments/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "attachments/utf8.h"

namespace kavo::attachments {
namespace {

auto cannot_read() { return fail(AttachmentErrorKind::Unreadable, "This file could not be read."); }

// The last component of the path as given, or "attachment".
std::string name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/a/b.txt/" has lost its last slash by now and gives "b.txt"; "/" leaves an empty part and
  // becomes "attachment".
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last == "/" || !is_valid_utf8(last)) return "attachment";
  return std::string(last);
}

}  // namespace

Result<Attachment> read_attachment_file(std::string_view given) {
  const std::string path(given);
  struct stat st {};
  // A NUL inside the path would end the C string early and name another file. lstat looks at the
  // link itself, so a dangling link gets its own message below.
  if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0)
    return fail(AttachmentErrorKind::Unreadable, "This file could not be found.");

  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(AttachmentErrorKind::Unreadable, "This link points to nothing.");
    target = resolved.get();
  }
  if (::stat(target.c_str(), &st) != 0) return cannot_read();
  if (S_ISDIR(st.st_mode))
    return fail(AttachmentErrorKind::Folder, "Folders cannot be attached. Drop the files themselves.");
  if (!S_ISREG(st.st_mode)) return fail(AttachmentErrorKind::Unsupported, "This is not a regular file.");
  if (static_cast<uint64_t>(st.st_size) > MAX_ATTACHMENT_BYTES)
    return fail(AttachmentErrorKind::TooLarge, size_message(static_cast<uint64_t>(st.st_size)));

  // Non-blocking open and a second look: a file swapped for a pipe after the
  // check must not hang the reader.
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return cannot_read();
  // Closes the descriptor on every return from here on.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return cannot_read();
  if (!S_ISREG(opened.st_mode)) return fail(AttachmentErrorKind::Unsupported, "This is not a regular file.");

  // One byte more than allowed, so a file that grew after the size check still shows as too large
  // and is not quietly cut to fit.
  const size_t limit = MAX_ATTACHMENT_BYTES + 1;
  std::string bytes;
  bytes.resize(std::min(static_cast<size_t>(st.st_size), limit));
  size_t used = 0;
  for (;;) {
    // A full buffer does not prove the end of the file. After 10 of 10 bytes it grows to 4096, and
    // the next read returns 0 and ends the loop.
    if (used == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(std::min(std::max<size_t>(bytes.size() * 2, 4096), limit));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read();
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return extract_attachment_text(name_of(given), bytes);
}

}  // namespace kavo::attachments
