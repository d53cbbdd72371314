#include "host/fetch_proxy.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <thread>

using namespace kavo::host;

namespace {
struct Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  Server() {
    http.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Test") + ":" + req.body, "text/plain");
    });
    http.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/x-ndjson", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 3 * 6) {
          sink.done();
          return true;
        }
        sink.write("line\n\n", 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      });
    });
    http.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.is_writable();
      });
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() {
    http.stop();
    thread.join();
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

std::string read_all(FetchProxy& proxy, uint64_t id) {
  std::string body;
  for (;;) {
    auto c = proxy.read_body(id);
    if (!c || c->done) return body;
    body += c->data;
  }
}
}  // namespace

TEST(FetchProxy, SendsMethodHeadersBodyAndStreamsTheAnswer) {
  Server server;
  FetchProxy proxy;
  auto id = proxy.create({"POST", server.url("/echo"), {{"X-Test", "yes"}}, "{\"a\":1}"});
  auto head = proxy.send(id);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(read_all(proxy, id), "yes:{\"a\":1}");

  auto sid = proxy.create({"GET", server.url("/stream"), {}, ""});
  ASSERT_TRUE(proxy.send(sid));
  EXPECT_EQ(read_all(proxy, sid), "line\n\nline\n\nline\n\n");

  auto mid = proxy.create({"GET", server.url("/missing"), {}, ""});
  auto missing = proxy.send(mid);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(FetchProxy, RefusedConnectionIsAnError) {
  FetchProxy proxy;
  int port;
  {
    Server gone;  // a port that was just free and has nobody listening now
    port = gone.port;
  }
  auto id = proxy.create({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
  auto head = proxy.send(id);
  ASSERT_FALSE(head);
  EXPECT_FALSE(head.error().empty());
}

TEST(FetchProxy, TheLocalServerIsReachedDirectlyWhateverProxyTheEnvironmentNames) {
  Server server;
  int dead_port;
  {
    Server gone;
    dead_port = gone.port;
  }
  // A proxy elsewhere could not reach the user's own machine.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(dead_port);
  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  FetchProxy proxy;
  auto id = proxy.create({"POST", server.url("/echo"), {{"X-Test", "direct"}}, "{}"});
  auto head = proxy.send(id);
  std::string body = head ? read_all(proxy, id) : "";
  ::unsetenv("http_proxy");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(body, "direct:{}");
}

TEST(FetchProxy, CancelEndsAPendingRead) {
  Server server;
  FetchProxy proxy;
  auto id = proxy.create({"GET", server.url("/hang"), {}, ""});
  ASSERT_TRUE(proxy.send(id));
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proxy.cancel(id);
  });
  std::string body;
  for (;;) {
    auto c = proxy.read_body(id);
    if (!c) break;
    ASSERT_FALSE(c->done);
  }
  canceller.join();
}

TEST(FetchProxy, CancelledAndUnknownRequestsFailInsteadOfEndingCleanly) {
  Server server;
  FetchProxy proxy;
  auto mine = proxy.create({"GET", server.url("/hang"), {}, ""}, "chat");
  auto other = proxy.create({"GET", server.url("/stream"), {}, ""}, "mascot");
  ASSERT_TRUE(proxy.send(mine));
  ASSERT_TRUE(proxy.send(other));
  proxy.cancel_owner("chat");  // the chat page reloaded
  EXPECT_FALSE(proxy.read_body(mine));
  EXPECT_FALSE(proxy.read_body(12345));
  auto still = proxy.read_body(other);
  ASSERT_TRUE(still) << still.error();
  EXPECT_FALSE(still->done);
  proxy.cancel(other);
}
