#pragma once
// An HTTP proxy on 127.0.0.1 for tests that only tunnels: it answers CONNECT
// to a loopback port with 200 (and a header of its own, as real proxies send)
// and then relays bytes both ways until either side closes. Anything else,
// or a target off this machine, gets 403. Each CONNECT target is logged.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.h"

namespace kavo::testing {

class ConnectProxy {
 public:
  ConnectProxy() = default;
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // "127.0.0.1:PORT" of every CONNECT so far.
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  // The request head, and whatever the client sent after it already.
  bool read_head(int c, std::string& head, std::string& rest) {
    auto end = listener_.read_head(c, head);
    if (!end) return false;
    rest = head.substr(*end + 4);
    head.resize(*end);
    return true;
  }

  void serve(int c) {
    std::string head, rest;
    if (!read_head(c, head, rest)) return;
    const std::string prefix = "CONNECT 127.0.0.1:";
    auto sp = head.find(' ', prefix.size());
    if (!head.starts_with(prefix) || sp == std::string::npos) {
      const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
      send_all(c, refused);
      return;
    }
    std::string target = head.substr(8, sp - 8);
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(target.find(':') + 1))));
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      const std::string failed = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      send_all(c, failed);
      ::close(up);
      return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: kavo-test-proxy\r\n\r\n";
    if (send_all(c, established) && send_all(up, rest)) relay(c, up);
    ::close(up);
  }

  void relay(int a, int b) {
    char buf[65536];
    while (!listener_.stopping()) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || !send_all(p[1 - i].fd, std::string_view(buf, static_cast<size_t>(n)))) return;
      }
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  LoopbackListener listener_{[this](int c) { serve(c); }};  // last: its connections use the above
};

}  // namespace kavo::testing
