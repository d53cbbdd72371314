/*
 * Passes exit signals from the handler to ordinary code through a pipe. The handler only writes
 * the signal number as one byte, and the reader drains the pipe later, outside signal context.
 * Setup runs once, and later calls get its stored result, be it the read end or the error.
 */
#include "platform/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace kavo::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_write_fd = -1;

// Async-signal-safe: one write, errno kept for the code it interrupted.
void on_exit_signal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  // On a full pipe the non-blocking write fails instead of hanging; the lost byte does no harm, as
  // earlier ones still wait to be read.
  [[maybe_unused]] ssize_t n = ::write(g_write_fd, &byte, 1);
  errno = saved;
}

}  // namespace

tl::expected<int, std::string> route_exit_signals() {
  static std::once_flag once;
  static tl::expected<int, std::string> result = tl::unexpected(std::string());
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      result = tl::unexpected(std::string("pipe2: ") + std::strerror(errno));
      return;
    }
    // Must be set before the first sigaction, since a signal may arrive right after it.
    g_write_fd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
      if (::sigaction(sig, &sa, nullptr) != 0) {
        result = tl::unexpected(std::string("sigaction: ") + std::strerror(errno));
        // Nobody would read the pipe: the signals end the process as before.
        for (int s : kSignals) ::signal(s, SIG_DFL);
        return;
      }
    }
    result = fds[0];
  });
  return result;
}

int take_exit_signal(int fd) {
  int last = 0;
  unsigned char buf[16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Later bytes win: 15 followed by 2 answers 2.
      last = buf[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

}  // namespace kavo::platform
