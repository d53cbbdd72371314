/*
 * Drives the downloader against local HTTP servers whose replies each test scripts, and checks the
 * file on disk, the requests the server saw and the progress reports. Bytes collect in a .part
 * file next to the destination, which becomes the destination once complete and, if a checksum was
 * given, verified. Retries and later calls ask only for the bytes missing from that file, with a
 * Range header. The fixture holds both paths, the cancel flag and the recorded reports, so a test
 * can call it twice to resume.
 */
#include "download/downloader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "download/progress_throttle.h"
#include "download/sha256.h"
#include "support/connect_proxy.h"
#include "support/http_server.h"
#include "support/read_whole.h"
#include "support/temp_dir.h"

using namespace kavo::download;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::TempDir;
using kavo::testing::slurp;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated; another seed gives
// a body of equal length with other content.
std::string make_body(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string digest(const std::string& s) {
  Sha256 sha;
  sha.update(s.data(), s.size());
  return sha.hex();
}

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Serves `body` honouring "Range: bytes=N-" with 206, like a plain file server.
HttpReply serve_file(const HttpRequest& req, const std::string& body) {
  auto range = req.header("range");
  if (range.empty()) return {200, {}, body};
  // Skips the six characters of "bytes="; stoull stops at the dash, so "bytes=1000-" gives 1000.
  uint64_t start = std::stoull(range.substr(6));
  if (start >= body.size()) return {416, {{"Content-Range", "bytes */" + std::to_string(body.size())}}, ""};
  return {206,
          {{"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                                 std::to_string(body.size())}},
          body.substr(start)};
}

struct Progress {
  std::mutex m;
  std::vector<std::pair<uint64_t, std::optional<uint64_t>>> calls;
  ProgressFn fn() {
    // Captures this, so the Progress object must outlive the download. The lock is for tests that
    // read the calls from another thread while the download runs.
    return [this](uint64_t r, std::optional<uint64_t> t) {
      std::lock_guard l(m);
      calls.emplace_back(r, t);
    };
  }
};

struct Fixture {
  // Members are initialised in this order: dest needs dir, and part needs dest. The "sub"
  // directory does not exist yet, so a test that plants a partial file creates it first.
  TempDir dir;
  fs::path dest = dir.path() / "sub" / "model.tar.bz2";
  fs::path part = fs::path(dest.string() + ".part");
  std::atomic<bool> cancel{false};
  Progress progress;
  DownloaderOptions options() {
    DownloaderOptions o;
    // Two delays allow three attempts in all, and 10 ms keeps the retry tests fast.
    o.retry_delays = {10ms, 10ms};
    return o;
  }
  tl::expected<void, DownloadError> get(const std::string& url, std::optional<std::string> sha, DownloaderOptions o) {
    // A new downloader for each call, so a second call can resume only from what is on disk.
    auto d = Downloader::create(std::move(o));
    return d->download(url, dest, std::move(sha), progress.fn(), cancel);
  }
  tl::expected<void, DownloadError> get(const std::string& url, std::optional<std::string> sha = std::nullopt) {
    return get(url, std::move(sha), options());
  }
};

}  // namespace

TEST(ParseContentRange, Forms) {
  struct Case {
    std::string header;
    bool parses;
    bool unsatisfied;
    uint64_t start;
    std::optional<uint64_t> total;
  };
  // The end position may be missing, as in "7/+12", but the unit, the start and the slash may not.
  // Rows that must not parse leave the later fields at defaults, which the loop never looks at.
  const std::vector<Case> cases = {
      {"bytes 1000-4999/5000", true, false, 1000, 5000},
      {" bytes */5000 ", true, true, 0, 5000},
      {"bytes 0-9/*", true, false, 0, std::nullopt},
      {"bytes 7/+12", true, false, 7, 12},
      {"bytes x-9/10", false},
      {"items 0-9/10", false},
      {"bytes 0-9", false},
      {"bytes -5/10", false},
  };
  for (const auto& c : cases) {
    auto r = parse_content_range(c.header);
    ASSERT_EQ(r.has_value(), c.parses) << c.header;
    if (!r) continue;
    EXPECT_EQ(r->unsatisfied, c.unsatisfied) << c.header;
    if (!c.unsatisfied) {
      EXPECT_EQ(r->start, c.start) << c.header;
    }
    EXPECT_EQ(r->total, c.total) << c.header;
  }
}

TEST(DownloadError, Texts) {
  // Megabytes are decimal: 1,100,000,000 bytes give 1100 MB, where a division by 1,048,576 would
  // give 1049.
  EXPECT_EQ(DownloadError::no_space(1'100'000'000, 1'050'000'000).text(),
            "Not enough free disk space: 1100 MB needed, 1050 MB available.");
  EXPECT_EQ(DownloadError::http(404).text(), "The server answered with HTTP 404.");
  EXPECT_EQ(DownloadError::other("HTTP 503").text(), "Download failed: HTTP 503");
  EXPECT_EQ(DownloadError::corrupt("aa", "bb").text(),
            "The downloaded file is corrupted (expected checksum aa, got bb). It was deleted; please try again.");
}

TEST(Downloader, FreshDownloadVerifiesAndReports) {
  std::string body = make_body(300'000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  Fixture f;
  // The expected checksum goes in with upper-case letters and spaces around it, so it passes only
  // if both are normalised before the comparison.
  auto r = f.get(
      server.url("/a/model.tar.bz2"), "  " + [&] {
        auto d = digest(body);
        for (auto& c : d) c = static_cast<char>(std::toupper(c));
        return d;
      }() + " ");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(slurp(f.dest), body);
  EXPECT_FALSE(fs::exists(f.part));
  auto& calls = f.progress.calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), (std::pair<uint64_t, std::optional<uint64_t>>(0, 300'000)));
  EXPECT_EQ(calls.back(), (std::pair<uint64_t, std::optional<uint64_t>>(300'000, 300'000)));
  EXPECT_EQ(server.requests().front().header("user-agent"), "Kavo-model-downloader");
}

TEST(Downloader, ExistingDestination) {
  std::string body = make_body(5000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  Fixture f;
  fs::create_directories(f.dest.parent_path());
  write(f.dest, body);
  ASSERT_TRUE(f.get(server.url("/m.zip"), digest(body)));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(f.progress.calls.size(), 1u);
  EXPECT_EQ(f.progress.calls[0], (std::pair<uint64_t, std::optional<uint64_t>>(5000, 5000)));

  write(f.dest, "stale");  // no checksum: always replaced
  ASSERT_TRUE(f.get(server.url("/m.zip")));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(slurp(f.dest), body);
}

TEST(Downloader, ResumesAPartialFile) {
  std::string body = make_body(5000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  Fixture f;
  fs::create_directories(f.dest.parent_path());
  write(f.part, body.substr(0, 1000));
  std::vector<fs::path> queried;
  auto o = f.options();
  o.free_space = [&](const fs::path& p) -> std::optional<uint64_t> {
    queried.push_back(p);
    return 4400;  // exactly what 4,000 more bytes need with a tenth to spare
  };
  ASSERT_TRUE(f.get(server.url("/m"), digest(body), o));
  EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=1000-"});
  // The total is the size of the whole file, 1000 + 4000, not of the part still to come, and the
  // count starts at what is already on disk.
  EXPECT_EQ(f.progress.calls.front(), (std::pair<uint64_t, std::optional<uint64_t>>(1000, 5000)));
  EXPECT_EQ(queried, std::vector<fs::path>{f.dest.parent_path()});
  EXPECT_EQ(slurp(f.dest), body);
}

TEST(Downloader, ServerAnswersThatNeedCare) {
  std::string body = make_body(5000);
  // Each case scripts the server: reply gets the request and its number, counted from 0. The
  // ranges field lists the Range header of each expected request in order, with an empty string
  // for a request without one, so it also fixes how many requests are made.
  struct Case {
    const char* what;
    size_t partial;  // bytes already in the .part file
    std::function<HttpReply(const HttpRequest&, int)> reply;
    bool ok;
    std::string error;  // text when it fails
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases = {
      {"206 from 0 to a range request",
       1000,
       [&](const HttpRequest& r, int n) {
         // The reply starts at 0, not at the 1000 asked for; appending it would make a 6000-byte
         // file. The download must start again without a range.
         if (n == 0) return HttpReply{206, {{"Content-Range", "bytes 0-4999/5000"}}, body};
         return serve_file(r, body);
       },
       true,
       "",
       {"bytes=1000-", ""}},
      {"200 to a range request",
       1000,
       [&](const HttpRequest&, int) {
         // A 200 carries the whole body, so it replaces the 1000 bytes on disk instead of being
         // added to them, and one request is enough.
         return HttpReply{200, {}, body};
       },
       true,
       "",
       {"bytes=1000-"}},
      {"416 and the partial file is complete",
       5000,
       [&](const HttpRequest&, int) {
         // The total equals the size of the partial file, so nothing is missing and no second
         // request follows.
         return HttpReply{416, {{"Content-Range", "bytes */5000"}}, ""};
       },
       true,
       "",
       {"bytes=5000-"}},
      {"416 for a stale partial file",
       5000,
       [&](const HttpRequest& r, int n) {
         // Here the total, 6000, differs from the 5000 bytes on disk, so the partial file is given
         // up and the next request asks for everything.
         if (n == 0) return HttpReply{416, {{"Content-Range", "bytes */6000"}}, ""};
         return serve_file(r, body);
       },
       true,
       "",
       {"bytes=5000-", ""}},
      {"503 every time",
       0,
       [&](const HttpRequest&, int) {
         // One attempt and two retries, then the last status becomes the error text. The 404 case
         // below is final after a single request.
         return HttpReply{503, {}, "busy"};
       },
       false,
       "Download failed: HTTP 503",
       {"", "", ""}},
      {"429 then fine",
       0,
       [&](const HttpRequest& r, int n) {
         return n == 0 ? HttpReply{429, {}, ""} : serve_file(r, body);
       },
       true,
       "",
       {"", ""}},
      {"404",
       0,
       [&](const HttpRequest&, int) {
         return HttpReply{404, {}, "no"};
       },
       false,
       "The server answered with HTTP 404.",
       {""}},
      {"cut at 4000 then resumed",
       0,
       [&](const HttpRequest& r, int n) {
         auto reply = serve_file(r, body);
         // The connection ends after 4000 of 5000 bytes; the retry keeps them and asks only for
         // the last 1000.
         if (n == 0) reply.cut_at = 4000;
         return reply;
       },
       true,
       "",
       {"", "bytes=4000-"}},
      {"redirect",
       0,
       [&](const HttpRequest& r, int) {
         if (r.path == "/m") return HttpReply{302, {{"Location", "/real"}}, "<a href=/real>moved</a>"};
         return serve_file(r, body);
       },
       true,
       "",
       {"", ""}},
      {"chunked, with a trailer after the body",
       0,
       [&](const HttpRequest&, int) {
         // The pieces are raw chunked framing, each a length in hex and its data: 3000 is bb8 and
         // 2000 is 7d0. The zero chunk ends the body, and the trailer line after it must be left
         // out of the file.
         HttpReply r{200, {{"Transfer-Encoding", "chunked"}, {"Trailer", "X-Checksum"}}, ""};
         r.content_length = false;
         r.pieces = {fmt::format("{:x}\r\n{}\r\n", 3000, body.substr(0, 3000)),
                     fmt::format("{:x}\r\n{}\r\n", 2000, body.substr(3000)),
                     "0\r\nX-Checksum: " + digest(body) + "\r\n\r\n"};
         return r;
       },
       true,
       "",
       {""}},
      {"redirect from this machine to plain http elsewhere",
       0,
       [&](const HttpRequest& r, int) {
         // 0.0.0.0 reaches this machine too, but is not a loopback address.
         std::string port = r.header("host").substr(r.header("host").find(':') + 1);
         // Only the first request is expected: the new address is refused before it is contacted.
         if (r.path == "/m") return HttpReply{302, {{"Location", "http://0.0.0.0:" + port + "/real"}}, ""};
         return serve_file(r, body);
       },
       false,
       "Download failed: the server sent the download on to an address that is not secure (https).",
       {""}},
      {"checksum mismatch",
       0,
       [&](const HttpRequest&, int) {
         // Same length, other seed: only the checksum can tell. The failure is not retried.
         return HttpReply{200, {}, make_body(5000, 2)};
       },
       false,
       "The downloaded file is corrupted (expected checksum " + digest(body) + ", got " + digest(make_body(5000, 2)) +
           "). It was deleted; please try again.",
       {""}},
      {"no content length",
       0,
       [&](const HttpRequest&, int) {
         HttpReply r{200, {}, body};
         r.content_length = false;
         return r;
       },
       true,
       "",
       {""}},
      {"no space",
       0,
       [&](const HttpRequest&, int) {
         // The length is written by hand, so the server's own header is turned off. The
         // 1,000,000,000 bytes alone would fit into the 1,050,000,000 free; with a tenth added
         // they need 1,100,000,000 and do not.
         HttpReply r{200, {{"Content-Length", "1000000000"}}, ""};
         r.content_length = false;
         return r;
       },
       false,
       "Not enough free disk space: 1100 MB needed, 1050 MB available.",
       {""}},
  };
  for (const auto& c : cases) {
    std::atomic<int> n{0};
    // The first request of a case gets number 0. The counter is atomic because the handler does
    // not run on the test's thread, which is busy in the download.
    HttpServer server([&](const HttpRequest& r) { return c.reply(r, n++); });
    Fixture f;
    fs::create_directories(f.dest.parent_path());
    if (c.partial) write(f.part, body.substr(0, c.partial));
    auto o = f.options();
    o.free_space = [](const fs::path&) -> std::optional<uint64_t> { return 1'050'000'000; };
    auto r = f.get(server.url("/m"), digest(body), o);
    EXPECT_EQ(r.has_value(), c.ok) << c.what << (r ? "" : ": " + r.error().text());
    if (r) {
      EXPECT_EQ(slurp(f.dest), body) << c.what;
    } else {
      EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
    EXPECT_EQ(server.ranges(), c.ranges) << c.what;
    if (!c.ok && c.error.find("corrupted") != std::string::npos) {
      EXPECT_FALSE(fs::exists(f.part));
    }
  }
}

TEST(Downloader, ThroughAConnectTunnel) {
  // The tunnel leads to a plain http server here; an https server behind a
  // proxy is reached through the same CONNECT exchange.
  std::string body = make_body(100'000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  kavo::testing::ConnectProxy proxy;
  Fixture f;
  auto o = f.options();
  o.tunnel_proxy = proxy.url();
  fs::create_directories(f.dest.parent_path());
  // Resuming makes a mix-up visible: the proxy's own answer to CONNECT must not be taken for the
  // server's 206.
  write(f.part, body.substr(0, 1000));
  auto r = f.get(server.url("/m"), digest(body), o);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(slurp(f.dest), body);
  EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=1000-"});
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

TEST(Downloader, PlainHttpOnlyFromThisMachine) {
  std::string body = make_body(1000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  Fixture f;
  // This address reaches the same server, so the refusal can only come from the address check, and
  // the server sees no request.
  auto r = f.get("http://0.0.0.0:" + std::to_string(server.port()) + "/m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Download failed: http://0.0.0.0:" + std::to_string(server.port()) + "/m is not a secure (https) address.");
  EXPECT_TRUE(server.requests().empty());
  // The whole 127 block is loopback, so the third host counts as this machine too.
  for (const char* host : {"127.0.0.1", "localhost", "127.1.2.3"}) {
    auto ok = f.get("http://" + std::string(host) + ":" + std::to_string(server.port()) + "/m", digest(body));
    EXPECT_TRUE(ok) << host << ": " << (ok ? "" : ok.error().text());
  }
}

TEST(Downloader, NoContentLengthReportsNoTotalUntilTheEnd) {
  std::string body = make_body(200'000);
  HttpServer server([&](const HttpRequest&) {
    HttpReply r{200, {}, body};
    r.content_length = false;
    return r;
  });
  Fixture f;
  ASSERT_TRUE(f.get(server.url("/m")));
  auto calls = f.progress.calls;
  // Comparing i + 1 with the size copes with an empty list, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_FALSE(calls[i].second);
  EXPECT_EQ(calls.back(), (std::pair<uint64_t, std::optional<uint64_t>>(200'000, 200'000)));
}

TEST(Downloader, ResumeAfterRandomCutsAlwaysEndsVerified) {
  std::mt19937 rng(42);
  for (int round = 0; round < 12; ++round) {
    std::string body = make_body(100'000 + rng() % 400'000, round);
    std::vector<size_t> cuts = {rng() % body.size(), rng() % body.size()};
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest& r) {
      auto reply = serve_file(r, body);
      int i = n++;
      // Only the first two requests are cut, so the third, the last that two retry delays allow,
      // can finish.
      if (i < 2) {
        uint64_t start = r.header("range").empty() ? 0 : std::stoull(r.header("range").substr(6));
        // A cut is a position in the whole body, while cut_at counts bytes of this reply: resuming
        // at 30,000 with a cut at 70,000 sends 40,000. A cut at or before the start sends none.
        reply.cut_at = cuts[i] > start ? cuts[i] - start : 0;
      }
      return reply;
    });
    Fixture f;
    auto res = f.get(server.url("/m"), digest(body));
    ASSERT_TRUE(res) << res.error().text();
    ASSERT_EQ(slurp(f.dest), body);
    EXPECT_FALSE(fs::exists(f.part));
  }
}

TEST(Downloader, Cancel) {
  std::string body = make_body(2'000'000);
  HttpServer server([&](const HttpRequest& r) {
    auto reply = serve_file(r, body);
    // Slows the body down so that the canceller acts while the download is still running.
    reply.gap = 20ms;
    return reply;
  });
  Fixture f;
  std::thread canceller([&] {
    while (true) {
      {
        std::lock_guard l(f.progress.m);
        // Waits for more than three reports so that some bytes have arrived; the first report can
        // come with a count of 0.
        if (f.progress.calls.size() > 3) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    f.cancel = true;
  });
  auto r = f.get(server.url("/m"), digest(body));
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "The download was cancelled.");
  ASSERT_TRUE(fs::exists(f.part));
  auto kept = fs::file_size(f.part);
  EXPECT_GT(kept, 0u);
  // The flag belongs to the fixture and is still set from the first call; without this the second
  // one would be cancelled too.
  f.cancel = false;
  ASSERT_TRUE(f.get(server.url("/m"), digest(body)));
  EXPECT_EQ(server.ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(slurp(f.dest), body);
}

TEST(Downloader, CancelDuringTheWaitBetweenAttempts) {
  HttpServer server([&](const HttpRequest&) { return HttpReply{503, {}, ""}; });
  Fixture f;
  auto o = f.options();
  o.retry_delays = {120s, 120s};
  std::thread canceller([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(1ms);
    // Gives the client time to read the 503 and enter the 120 s wait, which is what must be
    // interrupted.
    std::this_thread::sleep_for(100ms);
    f.cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto r = f.get(server.url("/m"), std::nullopt, o);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadError::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "cancelled, not waited out";
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Downloader, StalledServerIsBrokenOffAndRetried) {
  std::string body = make_body(50'000);
  std::atomic<int> n{0};
  HttpServer server([&](const HttpRequest& r) {
    auto reply = serve_file(r, body);
    if (n++ == 0) {
      reply.cut_at = 0;
      reply.stall = 120s;  // sends the head, then nothing, connection open
    }
    return reply;
  });
  Fixture f;
  auto o = f.options();
  o.stall_timeout = 1s;
  auto start = std::chrono::steady_clock::now();
  auto r = f.get(server.url("/m"), digest(body), o);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "broken off, not waited out";
  // No body bytes arrived before the stall, so the retry has nothing to resume and sends no range.
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"", ""}));
}

TEST(Downloader, CancelWhileTheServerIsSilent) {
  HttpServer server([&](const HttpRequest&) {
    HttpReply r{200, {}, make_body(1000)};
    // After 10 of 1000 bytes no more data arrives, so the cancel flag must be noticed without it.
    r.cut_at = 10;
    r.stall = 120s;
    return r;
  });
  Fixture f;
  std::thread canceller([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    f.cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto r = f.get(server.url("/m"));
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DownloadError::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "cancelled while the server is silent";
}

TEST(Downloader, AThrottledListenerLearnsWhatArrivedBeforeAStall) {
  // Less than the 200,000 bytes of the body, so the download is never complete and no final report
  // can bring the listener up to date.
  constexpr uint64_t kSent = 150'000;
  HttpServer server([&](const HttpRequest&) {
    HttpReply r{200, {}, make_body(200'000)};
    r.cut_at = kSent;
    r.stall = 120s;
    return r;
  });
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> shown{0};
  // The chunks come faster than the listener's interval; only a report during
  // the stall can tell it how much arrived.
  ProgressThrottle throttle;
  auto listener = [&](uint64_t received, std::optional<uint64_t> total) {
    if (throttle.admit(received, total)) shown = received;
  };
  std::thread canceller([&] {
    // If no report came during the stall, shown would stay below kSent; the deadline then cancels
    // anyway and the last check fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (shown < kSent && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    cancel = true;
  });
  auto d = Downloader::create(DownloaderOptions{});
  auto r = d->download(server.url("/m"), dir.path() / "m", std::nullopt, listener, cancel);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(shown.load(), kSent);
}

TEST(Downloader, FullDiskKeepsThePartialFile) {
  std::string body = make_body(100'000);
  HttpServer server([&](const HttpRequest& r) { return serve_file(r, body); });
  Fixture f;
  fs::create_directories(f.dest.parent_path());
  fs::create_symlink("/dev/full", f.part);  // every write fails with "no space left"
  auto r = f.get(server.url("/m"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Download failed: The disk is full. Free some space and try again; the download continues where it "
            "stopped.");
  // Looks at the link itself, so it shows that the .part entry was not removed.
  EXPECT_TRUE(fs::is_symlink(f.part));
}

TEST(Sha256File, MatchesKnownDigest) {
  TempDir dir;
  write(dir.path() / "abc", "abc");
  EXPECT_EQ(*sha256_file(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha256_file(dir.path() / "missing"));
  // One byte over 3,000,000, fed in pieces of 4097, gives 732 full pieces and a last one of 997,
  // so the pieces do not line up with the 64-byte blocks of SHA-256.
  std::string big = make_body(3'000'001);
  BackgroundSha256 background;
  for (size_t off = 0; off < big.size(); off += 4097)
    background.update(big.data() + off, std::min<size_t>(4097, big.size() - off));
  EXPECT_EQ(background.hex(), digest(big));
}
