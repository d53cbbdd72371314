/*
 * Lets processes with the same id agree on a single primary through a file lock, then passes later
 * launches to it over a Unix socket. acquire takes the lock without waiting, and the winner binds
 * the socket that serve reads from. A process that finds the lock taken becomes secondary, and its
 * hand_over sends one JSON line and waits for a line starting with "ok". The lock alone decides
 * the role; the socket only carries messages, so a primary whose socket fails keeps running and
 * serve does nothing.
 */
#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/json_reader.h"
#include "host/log.h"

namespace kavo::host {
namespace {
constexpr size_t kMaxMessage = 1 << 20;

// The result of mkdir is ignored because the folder usually exists already; the checks after it
// decide. lstat looks at the entry itself, so a symbolic link is refused even when it points to a
// folder. Mode 0755 is refused too, since 0755 & 077 leaves 055.
bool private_dir(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(sockaddr_un& addr, const std::string& path) {
  // The path needs room for its terminating zero, so a length equal to the size of sun_path is
  // already too long.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
    // process. A send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to the first newline, waiting at most `timeout_ms` in all.
std::string read_line(int fd, int timeout_ms) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (out.find('\n') == std::string::npos && out.size() < kMaxMessage) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // The time left is worked out again on each pass, so a peer that trickles bytes cannot stretch
    // the wait beyond the deadline.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}
}  // namespace

std::string SingleInstance::runtime_dir() {
  // A value that is unset, relative or not a folder falls through to the /tmp folder. An empty
  // result means that neither can be used.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
  }
  std::string dir = "/tmp/kavo-" + std::to_string(::getuid());
  return private_dir(dir) ? dir : std::string();
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& id) {
  std::unique_ptr<SingleInstance> si(new SingleInstance());
  std::string dir = runtime_dir();
  auto log = log::get("kavo::host");
  if (dir.empty()) {
    log->warn("single instance: no private runtime folder; running without it");
    return si;
  }
  std::string lock_path = dir + "/" + id + ".lock";
  si->socket_path_ = dir + "/" + id + ".sock";
  // O_CLOEXEC matters here: a flock belongs to the open file, so a program started from this
  // process would otherwise inherit the descriptor and keep the lock after we end.
  si->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (si->lock_fd_ < 0) {
    log->warn("single instance: cannot open {}: {}", lock_path, std::strerror(errno));
    return si;
  }
  if (::flock(si->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno has to be read before close, which may change it. Only EWOULDBLOCK proves that another
    // process holds the lock.
    si->role_ = errno == EWOULDBLOCK ? Role::Secondary : Role::Primary;
    ::close(si->lock_fd_);
    si->lock_fd_ = -1;
    return si;
  }
  sockaddr_un addr{};
  if (!fill_address(addr, si->socket_path_)) return si;
  ::unlink(si->socket_path_.c_str());  // left by a process that died; we hold the lock
  si->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (si->listen_fd_ < 0 || ::bind(si->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(si->listen_fd_, 8) != 0) {
    log->warn("single instance: cannot listen on {}: {}", si->socket_path_, std::strerror(errno));
    if (si->listen_fd_ >= 0) ::close(si->listen_fd_);
    si->listen_fd_ = -1;
  }
  return si;
}

// The socket file goes while the lock is still held, so a successor's new socket cannot be removed
// by mistake. The shutdown makes the blocked accept4 fail, which ends the thread started by serve.
SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::shutdown(listen_fd_, SHUT_RDWR);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::hand_over(const std::vector<std::string>& args, const std::string& cwd) {
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path_)) return false;
  // Without an indent the JSON stays on one line, and newlines inside strings are escaped, so the
  // first raw newline ends the message. Arguments need not be valid UTF-8; the replace handler
  // substitutes such bytes where dump would throw.
  std::string message =
      nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  // The primary may still be starting: it takes the lock before it listens.
  for (int attempt = 0; attempt < 40; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      // Once connected, the outcome is final and not tried again, so a launch that was slow to be
      // answered is not delivered twice.
      bool ok = write_all(fd, message) && read_line(fd, 10000).starts_with("ok");
      ::close(fd);
      return ok;
    }
    ::close(fd);
    // Forty attempts with 50 ms between them give the primary about two seconds to start
    // listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SingleInstance::serve(OnLaunch on_launch) {
  if (listen_fd_ < 0) return;
  // The thread is detached and may outlive this object, so it captures the descriptor and the
  // callback but not this. Clients are handled one after another.
  std::thread([fd = listen_fd_, on_launch = std::move(on_launch)] {
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // A silent client is given up after two seconds. Input that does not parse becomes null, and
      // its connection closes without an "ok", which hand_over reports as false.
      auto parsed = read_json(read_line(client, 2000), {kMaxMessage}).value_or(nlohmann::json());
      if (parsed.is_object()) {
        std::vector<std::string> args;
        if (parsed.contains("args") && parsed["args"].is_array())
          for (const auto& a : parsed["args"])
            if (a.is_string()) args.push_back(a.get<std::string>());
        std::string cwd = parsed.value("cwd", std::string());
        on_launch(std::move(args), std::move(cwd));
        write_all(client, "ok\n");
      }
      ::close(client);
    }
  }).detach();
}

}  // namespace kavo::host
