#include "attachments/pdf_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "attachments/child_process.h"
#include "attachments/utf8.h"
#include "host/log.h"
#include "platform/paths.h"

namespace kavo::attachments {
namespace {

constexpr const char* kHelperName = "kavo-pdf-text";
// More text than any attachment keeps after cleaning; bounds what a
// decompression-bomb PDF can make the app hold.
constexpr size_t kMaxHelperOutput = 64u << 20;

std::mutex override_mutex;
std::optional<PdfWorker> worker_override;

auto damaged() { return fail(AttachmentErrorKind::Unreadable, "This PDF could not be read (it may be damaged)."); }

// The document in an anonymous memory file, so the helper can open it by a
// path while nothing touches the disk.
int memory_file(std::string_view bytes) {
  int fd = ::memfd_create("kavo-pdf", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

}  // namespace

PdfWorker pdf_worker() {
  {
    std::lock_guard lock(override_mutex);
    if (worker_override) return *worker_override;
  }
  auto exe = platform::current_exe();
  return PdfWorker{exe ? exe->parent_path() / kHelperName : std::filesystem::path(kHelperName)};
}

void set_pdf_worker_override(std::optional<PdfWorker> worker) {
  std::lock_guard lock(override_mutex);
  worker_override = std::move(worker);
}

Result<std::string> read_pdf_text(std::string_view bytes) { return read_pdf_text(bytes, pdf_worker()); }

Result<std::string> read_pdf_text(std::string_view bytes, const PdfWorker& worker) {
  if (!bytes.starts_with("%PDF-"))
    return fail(AttachmentErrorKind::Unreadable, "This file is not a PDF, or it is damaged.");

  auto log = log::get("kavo::attachments::pdf");
  int fd = memory_file(bytes);
  if (fd < 0) {
    log->error("pdf worker input could not be prepared: {}", std::strerror(errno));
    return damaged();
  }
  ChildRun run = run_child(worker.program, {kHelperName, "/dev/fd/3"}, fd, worker.timeout, kMaxHelperOutput);
  ::close(fd);

  switch (run.end) {
    case ChildRun::End::TimedOut:
      return fail(AttachmentErrorKind::Timeout, "Reading this PDF took too long, so it was skipped.");
    case ChildRun::End::NotStarted:
      log->error("pdf worker {} could not start: {}", worker.program.string(), std::strerror(run.code));
      return damaged();
    case ChildRun::End::Exited:
      if (run.code == 0) return decode_utf8_lossy(run.output);
      if (run.code == kPdfExtractorFailed) {
        log->warn("pdf extraction failed");
        return fail(AttachmentErrorKind::Unreadable,
                    "This PDF could not be read (it may be password-protected or damaged).");
      }
      return damaged();
    case ChildRun::End::Signalled:
      if (run.output_cut) return decode_utf8_lossy(run.output);
      return damaged();
  }
  return damaged();
}

}  // namespace kavo::attachments
