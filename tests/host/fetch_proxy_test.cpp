/*
 * Runs FetchProxy against real servers on the loopback address and follows a request through its
 * life: create, add_body for a body in pieces, send for the head, then read_body until the answer
 * is done, fails or is cancelled. Server answers on its own threads with routes that echo, stream,
 * stall, break off or never end, while Silent leaves a connection without any reply. The remaining
 * tests fill the limits on held body bytes, open requests and answer length to the exact edge, and
 * check that a request that ends gives its share back.
 */
#include "host/fetch_proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace kavo::host;

namespace {
struct Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  std::atomic<size_t> endless_sent{0};  // bytes /endless has handed to its socket
  Server() {
    // Answers a POST without looking at its body. The tests also create GET requests for this
    // path, but only to hold a slot; those are not sent.
    http.Post("/sink", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    http.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      size_t total = std::stoul(req.matches[1]);
      // Called again and again with the number of bytes written so far until done() is called. A
      // total of 70000 goes out as 65536 and then 4464 bytes. Chunked answers announce no length,
      // so the client learns the size only by reading.
      res.set_chunked_content_provider("text/plain", [total](size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        std::string piece(std::min<size_t>(65536, total - offset), 'a');
        return sink.write(piece.data(), piece.size());
      });
    });
    http.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        std::string piece(65536, 'a');
        // The write fails once the client is gone; returning false then ends a loop that has no
        // other end.
        if (!sink.write(piece.data(), piece.size())) return false;
        // Counted only after the write has succeeded, so the number stands still while the socket
        // takes no more.
        endless_sent += piece.size();
        return true;
      });
    });
    http.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Test") + ":" + req.body, "text/plain");
    });
    http.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/x-ndjson", [](size_t offset, httplib::DataSink& sink) {
        // Three pieces of six bytes: offsets 0, 6 and 12 each write one, and 18 ends the answer.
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
        // Writes nothing, so the client gets a head and then waits for a body. The check ends the
        // loop when the client disconnects.
        return sink.is_writable();
      });
    });
    http.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset > 0) return false;  // the connection ends in the middle of the answer
        return sink.write("part", 4);
      });
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Port 0 is not needed here: the call picks a free port and returns it. Binding before the
    // thread starts means url() is right as soon as the constructor returns.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() {
    // Makes listen_after_bind return; without it the join would wait forever.
    http.stop();
    thread.join();
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A port that takes connections and never answers: no head ever comes.
struct Silent {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  Silent() {
    // The zeroed port asks the system for any free one, and getsockname below reads back which it
    // chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    // Nothing ever calls accept. The system completes the connection by itself and keeps it in the
    // queue, so a client connects and then hears nothing.
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Silent() { close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
  // Blocks until a connection waits to be taken.
  void wait_for_connection() const {
    // A listening socket counts as readable while a connection is queued. As none is ever
    // accepted, this returns at once after the first one, so one Silent can time only one
    // connection.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, -1);
  }
};

// Collects the answer until it is done or fails, and returns what has arrived in both cases. Only
// `error` tells a cut answer from a whole one, and it is left untouched on success.
std::string read_all(FetchProxy& proxy, uint64_t id, std::string* error = nullptr) {
  std::string body;
  for (;;) {
    auto c = proxy.read_body(id);
    if (!c && error) *error = c.error();
    if (!c || c->done) return body;
    body += c->data;
  }
}

// True once `done` holds; false when it still does not after `limit`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  // The condition is tried before the clock is looked at, so it is tested at least once however
  // short the limit. The steady clock keeps the limit right when the system time is changed.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
}  // namespace

TEST(FetchProxy, SendsMethodHeadersBodyAndStreamsTheAnswer) {
  Server server;
  FetchProxy proxy;
  auto id = *proxy.create({"POST", server.url("/echo"), {{"X-Test", "yes"}}, "{\"a\":1}"});
  auto head = proxy.send(id);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(read_all(proxy, id), "yes:{\"a\":1}");

  auto sid = *proxy.create({"GET", server.url("/stream"), {}, ""});
  ASSERT_TRUE(proxy.send(sid));
  // How the answer is split between reads is not fixed, so only the joined text is compared.
  EXPECT_EQ(read_all(proxy, sid), "line\n\nline\n\nline\n\n");

  // A 404 is still an answer: send succeeds and the status tells the rest. Its error is kept for
  // requests that get no head at all.
  auto mid = *proxy.create({"GET", server.url("/missing"), {}, ""});
  auto missing = proxy.send(mid);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(FetchProxy, RefusedConnectionIsAnError) {
  FetchProxy proxy;
  int port;
  {
    // Leaving this block stops the server and frees the port, so the connection below is refused.
    Server gone;  // a port that was just free and has nobody listening now
    port = gone.port;
  }
  auto id = *proxy.create({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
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
  // Created after the variable is set, so it would notice the proxy whether it looked at the
  // environment now or when sending.
  FetchProxy proxy;
  auto id = *proxy.create({"POST", server.url("/echo"), {{"X-Test", "direct"}}, "{}"});
  auto head = proxy.send(id);
  // The body is read and the variable removed before the first ASSERT. A failing one returns from
  // the test and would otherwise leave the dead proxy set for the tests after it.
  std::string body = head ? read_all(proxy, id) : "";
  ::unsetenv("http_proxy");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(body, "direct:{}");
}

TEST(FetchProxy, CancelEndsAPendingRead) {
  Server server;
  FetchProxy proxy;
  auto id = *proxy.create({"GET", server.url("/hang"), {}, ""});
  ASSERT_TRUE(proxy.send(id));
  std::thread canceller([&] {
    // Gives the main thread time to be waiting inside read_body when the cancel comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proxy.cancel(id);
  });
  std::string body;
  // The cancel must surface as an error. A chunk marked done would make a cut answer look complete
  // to the page.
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
  auto mine = *proxy.create({"GET", server.url("/hang"), {}, ""}, "chat");
  auto other = *proxy.create({"GET", server.url("/stream"), {}, ""}, "mascot");
  ASSERT_TRUE(proxy.send(mine));
  ASSERT_TRUE(proxy.send(other));
  proxy.cancel_owner("chat");  // the chat page reloaded
  EXPECT_FALSE(proxy.read_body(mine));
  // An id this proxy has not handed out fails in the same way as a cancelled one.
  EXPECT_FALSE(proxy.read_body(12345));
  // Cancelling by owner must leave the requests of other owners running.
  auto still = proxy.read_body(other);
  ASSERT_TRUE(still) << still.error();
  EXPECT_FALSE(still->done);
  proxy.cancel(other);
}

TEST(FetchProxy, AnAnswerPastItsLimitEndsInASentence) {
  Server server;
  FetchProxy proxy;
  struct Case {
    std::string path;
    bool whole;  // read to its end; otherwise cut at the limit with the sentence
  };
  // The limit itself is still allowed: kFetchAnswerBytes bytes are read to the end and one more is
  // refused. The endless route shows that the limit works without the answer ever ending.
  const std::vector<Case> cases = {
      {"/bytes/" + std::to_string(kFetchAnswerBytes), true},
      {"/bytes/" + std::to_string(kFetchAnswerBytes + 1), false},
      {"/endless", false},
  };
  for (const auto& c : cases) {
    auto id = *proxy.create({"GET", server.url(c.path.c_str()), {}, ""});
    // The head says nothing about the length, so sending succeeds even for the answers that are
    // too long; the error appears only while reading.
    ASSERT_TRUE(proxy.send(id)) << c.path;
    std::string error;
    std::string body = read_all(proxy, id, &error);
    if (c.whole) {
      EXPECT_EQ(error, "") << c.path;
      EXPECT_EQ(body.size(), kFetchAnswerBytes) << c.path;
    } else {
      EXPECT_EQ(error, kFetchAnswerTooLarge) << c.path;
      // What was handed out before the error must stay within the limit too.
      EXPECT_LE(body.size(), kFetchAnswerBytes) << c.path;
    }
  }
}

TEST(FetchProxy, AnAnswerThePageDoesNotTakeIsNotReadFromTheServer) {
  Server server;
  FetchProxy proxy;
  // The check below expects `within` to give up, so a passing run takes the full two seconds. In
  // that time the server's count must stay under 64 << 20, which is 67108864 bytes.
  auto id = *proxy.create({"GET", server.url("/endless"), {}, ""});
  ASSERT_TRUE(proxy.send(id));
  // Loopback socket buffers take a few tens of MiB at most; the rest must wait for the page.
  EXPECT_FALSE(within(std::chrono::seconds(2), [&] { return server.endless_sent >= (64u << 20); }))
      << server.endless_sent << " bytes were sent while the page took none";
  auto first = proxy.read_body(id);
  ASSERT_TRUE(first) << first.error();
  // One read hands over no more than the proxy may queue for a page.
  EXPECT_LE(first->data.size(), kFetchQueuedBytes);
  proxy.cancel(id);
}

TEST(FetchProxy, ABodyInPiecesReachesTheServerWhole) {
  Server server;
  FetchProxy proxy;
  // The 10 is the announced size in bytes: the pieces hold 4, 1 and 5, with the accented letter
  // counting as two.
  auto id = *proxy.create({"POST", server.url("/echo"), {{"X-Test", "pieces"}}, ""}, "chat", 10);
  for (const char* piece : {"{\"a\"", ":", "\"\xc3\xa9\"}"}) ASSERT_TRUE(proxy.add_body(id, piece));
  auto head = proxy.send(id);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(read_all(proxy, id), "pieces:{\"a\":\"\xc3\xa9\"}");
  EXPECT_FALSE(proxy.add_body(id, "late"));  // sent and read: the request is gone
}

TEST(FetchProxy, AnAnnouncedBodyTakesItsRoomBeforeAnyOfItArrives) {
  Server server;
  FetchProxy proxy;
  // Creates a request with no body, only the promise of one, so anything refused here is refused
  // on the announced size alone.
  auto announce = [&](size_t bytes) { return proxy.create({"POST", server.url("/sink"), {}, ""}, "mascot", bytes); };
  auto first = announce(kFetchHeldBodyBytes / 2);
  ASSERT_TRUE(first);
  // Together with the first this leaves 8 bytes of the cap, so 9 must be refused. The refused
  // request must not take anything either, since the 8 are used below.
  auto second = announce(kFetchHeldBodyBytes / 2 - 8);
  ASSERT_TRUE(second);
  auto over = announce(9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kFetchBodiesTooLarge);
  // Added to the bytes already held, this number would wrap around to a small one, so the check
  // has to refuse it without relying on that sum.
  EXPECT_FALSE(announce(SIZE_MAX));

  // A body longer than announced takes what room is left, and no more: past it the
  // request is refused and ends, and its room comes back.
  ASSERT_TRUE(proxy.add_body(*second, std::string(kFetchHeldBodyBytes / 2, 'b')));
  // The second request announced 8 bytes less than half of the cap and has now received the full
  // half. That used up the last free bytes, so this one goes past the cap.
  auto past = proxy.add_body(*second, "b");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), kFetchBodiesTooLarge);
  EXPECT_FALSE(proxy.send(*second));
  // Half of the cap is free again only if the failed request gave back both what it announced and
  // what it grew by.
  EXPECT_TRUE(announce(kFetchHeldBodyBytes / 2));

  // A request that has gone out takes no more pieces.
  auto sent = announce(0);
  // The cap is full again at this point, but a body of zero bytes needs no room.
  ASSERT_TRUE(sent);
  ASSERT_TRUE(proxy.send(*sent));
  EXPECT_FALSE(proxy.add_body(*sent, "late"));
}

TEST(FetchProxy, RequestsHeldOpenAreBoundedInBytesAndNumber) {
  Server server;
  FetchProxy proxy;
  // Here the body comes whole with create, and it must count against the cap just as an announced
  // one does.
  auto unsent = [&](size_t bytes) { return proxy.create({"POST", server.url("/sink"), {}, std::string(bytes, 'b')}); };

  auto half = unsent(kFetchHeldBodyBytes / 2);
  ASSERT_TRUE(half);
  // The id is dropped, so this half stays held for as long as the proxy lives. The sums below rely
  // on that.
  ASSERT_TRUE(unsent(kFetchHeldBodyBytes / 2));
  auto over = unsent(1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kFetchBodiesTooLarge);
  proxy.cancel(*half);  // a cancelled request gives its bytes back
  auto after_cancel = unsent(1);
  ASSERT_TRUE(after_cancel) << after_cancel.error();

  // Up to the limit exactly; a request that was sent then no longer holds its body,
  // even before the page reads the answer.
  auto sent = unsent(kFetchHeldBodyBytes / 2 - 1);
  // Held now are one half, the single byte from above and this half less one byte, which together
  // make the cap exactly.
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_FALSE(unsent(1));
  ASSERT_TRUE(proxy.send(*sent));
  // The body may be let go a moment after send returns, so the test keeps asking. The first
  // request that is granted ends the wait.
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return bool(unsent(1)); }));

  FetchProxy many;
  // None of these has a body, so only their number can reach a limit.
  for (size_t i = 0; i < kFetchOpenRequests; ++i) ASSERT_TRUE(many.create({"GET", server.url("/sink"), {}, ""})) << i;
  auto one_more = many.create({"GET", server.url("/sink"), {}, ""});
  ASSERT_FALSE(one_more);
  EXPECT_EQ(one_more.error(), kFetchTooManyOpen);
  // The ids above are not kept; this relies on a new proxy giving its first request the id 1.
  many.cancel(1);
  EXPECT_TRUE(many.create({"GET", server.url("/sink"), {}, ""}));
}

TEST(FetchProxy, ABodyIsWeighedInTheBytesItHolds) {
  Server server;
  struct Case {
    const char* unit;  // one character, as UTF-8
    size_t bytes;
  };
  // The byte counts are those of UTF-8: the same 1000 characters weigh 1000 bytes for "a" and 4000
  // for the last unit.
  const std::vector<Case> cases = {{"a", 1}, {"\xc3\xa9", 2}, {"\xe4\xb8\xad", 3}, {"\xf0\x9f\x98\x80", 4}};
  const size_t chars = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string body;
    for (size_t i = 0; i < chars; ++i) body += c.unit;
    ASSERT_EQ(body.size(), chars * c.bytes);
    // Half of the bytes is 500 whole characters for every unit, since each body has an even number
    // of characters of equal size.
    const std::string_view half(body.data(), body.size() / 2);
    const std::string_view rest(body.data() + half.size(), body.size() - half.size());

    // Room for exactly this body: announced in bytes it is granted and fills the cap
    // before any of it arrives, and all of it then fits.
    FetchProxy exact;
    // Takes everything except the size of the body. It belongs to another owner than the next
    // request, so the cap is shared between owners.
    ASSERT_TRUE(exact.create({"POST", server.url("/sink"), {}, ""}, "chat", kFetchHeldBodyBytes - body.size()));
    auto id = exact.create({"POST", server.url("/echo"), {{"X-Test", "whole"}}, ""}, "mascot", body.size());
    ASSERT_TRUE(id) << id.error();
    // None of the body has arrived yet, but its announcement has already used up the cap.
    auto more = exact.create({"POST", server.url("/sink"), {}, ""}, "mascot", 1);
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error(), kFetchBodiesTooLarge);
    ASSERT_TRUE(exact.add_body(*id, half));
    ASSERT_TRUE(exact.add_body(*id, rest));
    ASSERT_TRUE(exact.send(*id));
    EXPECT_EQ(read_all(exact, *id), "whole:" + body);

    // Announced in characters, it is counted by the bytes that arrive: it grows into
    // what room is left, and one byte more ends it with the cap's sentence.
    FetchProxy short_count;
    ASSERT_TRUE(short_count.create({"POST", server.url("/sink"), {}, ""}, "chat", kFetchHeldBodyBytes - body.size()));
    // For the three-byte unit 1000 bytes are announced and 3000 arrive in halves of 1500. The
    // first half already goes 500 past the announcement, and the second takes the remaining 2000
    // bytes of room down to zero.
    auto under = short_count.create({"POST", server.url("/sink"), {}, ""}, "mascot", chars);
    ASSERT_TRUE(under) << under.error();
    ASSERT_TRUE(short_count.add_body(*under, half));
    ASSERT_TRUE(short_count.add_body(*under, rest));
    auto past = short_count.add_body(*under, "a");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), kFetchBodiesTooLarge);
    // Passing the cap ends the request itself and does not merely refuse the last piece.
    EXPECT_FALSE(short_count.send(*under));
  }
}

// Each way a request can fail, then proof that it holds nothing more: the whole cap and
// every open request are granted again, and a request goes through.
TEST(FetchProxy, AFailedRequestGivesBackItsSlotAndItsShareOfTheCap) {
  Server server;
  Silent silent;
  int dead_port;
  {
    Server gone;
    dead_port = gone.port;
  }
  auto get = [&](FetchProxy& p, const std::string& url) { return *p.create({"GET", url, {}, ""}, "chat"); };
  struct Case {
    const char* name;
    // Must cancel any helper requests it opened, so that whatever is still held afterwards belongs
    // to the failed request.
    std::function<void(FetchProxy&)> fail;
  };
  const std::vector<Case> cases = {
      {"an announcement past the cap",
       [&](FetchProxy& p) {
         // Refused in create, so there is no id to cancel; the refusal itself must leave nothing
         // counted.
         EXPECT_FALSE(p.create({"POST", server.url("/sink"), {}, ""}, "chat", kFetchHeldBodyBytes + 1));
       }},
      {"one request past the open limit",
       [&](FetchProxy& p) {
         // Fills each slot so that the next create fails. The helpers are cancelled afterwards,
         // because only the refused request is under test.
         std::vector<uint64_t> ids;
         for (size_t i = 0; i < kFetchOpenRequests; ++i) ids.push_back(get(p, server.url("/sink")));
         EXPECT_FALSE(p.create({"GET", server.url("/sink"), {}, ""}));
         for (uint64_t id : ids) p.cancel(id);
       }},
      {"a body that grows past the cap",
       [&](FetchProxy& p) {
         auto most = *p.create({"POST", server.url("/sink"), {}, ""}, "mascot", kFetchHeldBodyBytes - 1);
         // Announcing one byte takes the last free one, so the two bytes that follow do not fit.
         auto id = *p.create({"POST", server.url("/sink"), {}, ""}, "chat", 1);
         EXPECT_FALSE(p.add_body(id, "ab"));
         EXPECT_FALSE(p.send(id));
         p.cancel(most);
       }},
      {"a page that reloads while its body crosses",
       [&](FetchProxy& p) {
         // Two of the four announced bytes arrive before the reload, so both the received and the
         // still expected part have to be given back.
         auto id = *p.create({"POST", server.url("/sink"), {}, ""}, "chat", 4);
         ASSERT_TRUE(p.add_body(id, "ab"));
         p.cancel_owner("chat");
         EXPECT_FALSE(p.add_body(id, "cd"));
         EXPECT_FALSE(p.send(id));
       }},
      {"a refused connection",
       [&](FetchProxy& p) {
         auto id = *p.create({"POST", "http://127.0.0.1:" + std::to_string(dead_port) + "/", {}, ""}, "chat", 2);
         ASSERT_TRUE(p.add_body(id, "ab"));
         EXPECT_FALSE(p.send(id));
       }},
      {"a cancel while the head is awaited",
       [&](FetchProxy& p) {
         auto id = get(p, silent.url());
         std::thread canceller([&] {
           // Waits until send has really connected, so the cancel meets a request that is waiting
           // for its head and no guess at the timing is needed.
           silent.wait_for_connection();
           p.cancel(id);
         });
         EXPECT_FALSE(p.send(id));
         // The thread uses `id` and the proxy, so it must finish before this function returns.
         canceller.join();
       }},
      {"an answer past its limit",
       [&](FetchProxy& p) {
         auto id = get(p, server.url(("/bytes/" + std::to_string(kFetchAnswerBytes + 1)).c_str()));
         ASSERT_TRUE(p.send(id));
         std::string error;
         read_all(p, id, &error);
         EXPECT_EQ(error, kFetchAnswerTooLarge);
       }},
      {"a connection cut in the middle of the answer",
       [&](FetchProxy& p) {
         auto id = get(p, server.url("/cut"));
         ASSERT_TRUE(p.send(id));
         std::string error;
         read_all(p, id, &error);
         // The wording of a broken connection is left open; what matters is that the cut answer
         // does not pass for a complete one.
         EXPECT_NE(error, "");
       }},
      {"a page that reloads while the answer streams",
       [&](FetchProxy& p) {
         auto id = get(p, server.url("/hang"));
         ASSERT_TRUE(p.send(id));
         p.cancel_owner("chat");
         EXPECT_FALSE(p.read_body(id));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new proxy for each case, so anything still held can only come from that one failure.
    FetchProxy proxy;
    c.fail(proxy);
    // Asks for the whole cap, so a single byte still counted for the failed request would make it
    // fail.
    auto whole = proxy.create({"POST", server.url("/echo"), {{"X-Test", "after"}}, ""}, "chat", kFetchHeldBodyBytes);
    ASSERT_TRUE(whole) << whole.error();
    std::vector<uint64_t> others;
    // Starts at 1 because `whole` already takes one slot; a slot not given back would refuse the
    // last request of this loop.
    for (size_t i = 1; i < kFetchOpenRequests; ++i) {
      auto id = proxy.create({"GET", server.url("/sink"), {}, ""});
      ASSERT_TRUE(id) << i << ": " << id.error();
      others.push_back(*id);
    }
    for (uint64_t id : others) proxy.cancel(id);
    // Only two bytes of the large announcement arrive. The request is sent with the bytes it has,
    // as the echoed "after:ok" shows.
    ASSERT_TRUE(proxy.add_body(*whole, "ok"));
    ASSERT_TRUE(proxy.send(*whole));
    EXPECT_EQ(read_all(proxy, *whole), "after:ok");
  }
}
