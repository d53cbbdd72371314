#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: each request is answered
// by a handler with a status, headers and a body that may be sent in timed
// pieces, cut off at a chosen offset, held open without data, or repeated
// without end. One request
// per connection; every request is logged with its headers.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace kavo::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool content_length = true;          // send Content-Length: body size
  std::optional<size_t> cut_at;        // close the connection after this many body bytes
  std::vector<std::string> pieces;     // when set, sent one by one instead of `body`
  std::chrono::milliseconds gap{0};    // pause before each piece (or each 64 KiB of body)
  std::chrono::milliseconds stall{0};  // after the head (and cut), hold the connection silent
  bool endless = false;                // send `body` over and over until the client goes away
};

// Answers around a reader's byte limit: `body` padded with spaces to the limit (read
// whole), one byte more, and one without end (both refused).
struct AnswerAtLimit {
  const char* what;
  HttpReply reply;
  bool read;
};
inline std::vector<AnswerAtLimit> answers_around_limit(const std::string& body, size_t limit) {
  auto padded = [&](size_t size) { return body + std::string(size - body.size(), ' '); };
  HttpReply endless{200, {}, std::string(65536, ' ')};
  endless.endless = true;
  return {
      {"at the limit", {200, {}, padded(limit)}, true},
      {"one byte more", {200, {}, padded(limit + 1)}, false},
      {"without end", endless, false},
  };
}

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The Range header of every request so far ("" where there was none).
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.header("range"));
    return out;
  }

 private:
  // Sleeps up to `d`, ending early when the server stops.
  void pause(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (!listener_.stopping() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::optional<HttpRequest> read_request(int c) {
    std::string buf;
    auto found = listener_.read_head(c, buf);
    if (!found) return std::nullopt;
    size_t head_end = *found;
    HttpRequest req;
    std::string head = buf.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        req.headers[name] = value;
      }
      pos = e + 2;
    }
    req.body = buf.substr(head_end + 4);
    size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    char tmp[8192];
    while (req.body.size() < want) {
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      req.body.append(tmp, static_cast<size_t>(n));
    }
    return req;
  }

  void serve(int c) {
    auto req = read_request(c);
    if (!req) return;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*req);
    }
    HttpReply r = handler_(*req);
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Scripted\r\nConnection: close\r\n";
    for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    if (r.pieces.empty() && !r.endless && r.content_length)
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "\r\n";
    bool ok = send_all(c, head);
    if (r.endless) {
      while (ok && !r.body.empty() && !listener_.stopping()) ok = send_all(c, r.body);
    } else if (!r.pieces.empty()) {
      for (const auto& piece : r.pieces) {
        if (!ok || listener_.stopping()) break;
        pause(r.gap);
        ok = send_all(c, piece);
      }
    } else {
      size_t end = std::min(r.body.size(), r.cut_at.value_or(r.body.size()));
      for (size_t off = 0; ok && off < end && !listener_.stopping();) {
        size_t n = std::min<size_t>(65536, end - off);
        if (r.gap.count()) pause(r.gap);
        ok = send_all(c, std::string_view(r.body).substr(off, n));
        off += n;
      }
    }
    if (ok && r.stall.count()) pause(r.stall);
    ::shutdown(c, SHUT_RDWR);
  }

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  LoopbackListener listener_{[this](int c) { serve(c); }};  // last: its connections use the above
};

}  // namespace kavo::testing
