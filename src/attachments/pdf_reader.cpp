#include "attachments/pdf_reader.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "attachments/utf8.h"
#include "host/log.h"
#include "platform/paths.h"
#include "platform/spawn.h"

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

using Clock = std::chrono::steady_clock;

struct WorkerRun {
  enum class End {
    Exited,     // `status` holds the exit code
    Signalled,  // `status` holds the signal
    TimedOut,   // killed at the deadline
    NotStarted  // `error` says why
  };
  End end = End::NotStarted;
  platform::ExitStatus status;
  std::string error;
  std::string output;
  bool output_cut = false;  // stopped (and killed) after kMaxHelperOutput bytes
};

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Kills the worker's whole group (it may have started helpers of its own) and
// reaps the worker.
void kill_and_reap(platform::Child& child, WorkerRun& run) {
  child.kill_group(SIGKILL);
  auto status = child.wait_checked();
  run.status = status.value_or(platform::ExitStatus{true, 0});
  run.end = run.status.signaled ? WorkerRun::End::Signalled : WorkerRun::End::Exited;
}

// Runs the worker on the document in `input_fd` (its fd 3) with /dev/null as
// stdin and stderr, collecting its stdout until it ends, the deadline passes or
// the output grows too big. It never outlives the call.
WorkerRun run_worker(const PdfWorker& worker, int input_fd) {
  WorkerRun run;
  auto child = platform::spawn(
      {.argv = {worker.program.string(), "/dev/fd/3"}, .out = platform::Stdio::Pipe, .keep_fds = {{input_fd, 3}}});
  if (!child) {
    run.error = child.error();
    return run;
  }
  const auto deadline = Clock::now() + worker.timeout;

  char chunk[64 * 1024];
  for (;;) {
    int wait = remaining_ms(deadline);
    if (wait == 0) {
      kill_and_reap(*child, run);
      run.end = WorkerRun::End::TimedOut;
      return run;
    }
    pollfd p{child->stdout_fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(child->stdout_fd(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    size_t room = kMaxHelperOutput - run.output.size();
    run.output.append(chunk, std::min(static_cast<size_t>(n), room));
    if (run.output.size() >= kMaxHelperOutput) {
      run.output_cut = true;
      kill_and_reap(*child, run);
      return run;
    }
  }

  // Output closed: the worker is ending, or hangs on without its output. Its
  // group is killed while the exited worker still holds the group id, so it
  // is looked at without being reaped.
  for (;;) {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || info.si_pid == child->pid() || Clock::now() >= deadline) {
      bool late = r == 0 && info.si_pid != child->pid();
      kill_and_reap(*child, run);
      if (late) run.end = WorkerRun::End::TimedOut;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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
  WorkerRun run = run_worker(worker, fd);
  ::close(fd);

  switch (run.end) {
    case WorkerRun::End::TimedOut:
      return fail(AttachmentErrorKind::Timeout, "Reading this PDF took too long, so it was skipped.");
    case WorkerRun::End::NotStarted:
      log->error("pdf worker {} could not start: {}", worker.program.string(), run.error);
      return damaged();
    case WorkerRun::End::Exited:
      if (run.status.code == 0) return decode_utf8_lossy(run.output);
      if (run.status.code == kPdfExtractorFailed) {
        log->warn("pdf extraction failed");
        return fail(AttachmentErrorKind::Unreadable,
                    "This PDF could not be read (it may be password-protected or damaged).");
      }
      return damaged();
    case WorkerRun::End::Signalled:
      if (run.output_cut) return decode_utf8_lossy(run.output);
      return damaged();
  }
  return damaged();
}

}  // namespace kavo::attachments
