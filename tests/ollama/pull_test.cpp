/*
 * Follows a model download from a single progress line up to the app's commands. The line parser
 * is tested on literals; run_pull then reads scripted streams from a loopback server while its
 * progress events are collected in order. The command tests add an app that manages an
 * OllamaState, through which a pull in one thread can be refused a duplicate or cancelled from
 * another. Failures are checked for their exact text where it is known, and for what they leave in
 * the log.
 */
#include "ollama/pull.h"

#include <gtest/gtest.h>

#include "ollama/commands.h"
#include "ollama/state.h"
#include "support/fake_app.h"
#include "support/http_server.h"
#include "support/log_capture.h"

using namespace kavo::ollama;
using kavo::testing::FakeApp;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using kavo::testing::LogCapture;
using namespace std::chrono_literals;

namespace {
// Pieces are sent one after the other, so a test can place a line break, or the middle of a JSON
// value, wherever it wants relative to the reads.
HttpReply stream(std::vector<std::string> pieces, std::chrono::milliseconds gap = 0ms) {
  HttpReply r;
  r.headers = {{"Content-Type", "application/x-ndjson"}};
  r.pieces = std::move(pieces);
  r.gap = gap;
  return r;
}

// The reply does not finish by itself, so a test using it ends only when the client stops reading.
HttpReply endless(int status, std::string piece) {
  HttpReply r{status, {{"Content-Type", "application/x-ndjson"}}, std::move(piece)};
  r.endless = true;
  return r;
}

// Events are kept even when the pull fails, since progress seen before the error still counts.
struct PullRun {
  tl::expected<void, std::string> result;
  std::vector<std::string> events;
};

PullRun pull(const std::string& url, const std::string& tag = "granite4:3b") {
  PullRun run;
  // Never set here; cancellation is tested through the commands below.
  std::atomic<bool> cancel{false};
  // Events are stored as dumped text. ordered_json keeps the order of the keys, so the expected
  // strings check that order too.
  run.result = run_pull(url, tag, cancel, [&](const nlohmann::ordered_json& p) { run.events.push_back(p.dump()); });
  return run;
}

const std::string kSuccess = R"({"status":"success"})";
}  // namespace

TEST(ParsePullLine, Forms) {
  EXPECT_FALSE(parse_pull_line(""));
  EXPECT_FALSE(parse_pull_line(" \r"));
  EXPECT_FALSE(parse_pull_line("{bad"));
  // The byte 0xFF cannot occur in UTF-8, so the line is dropped like malformed JSON.
  EXPECT_FALSE(parse_pull_line("\xff{}"));
  EXPECT_EQ(parse_pull_line("{\"status\":\"x\"}\r")->dump(), R"({"status":"x"})");
  // Valid JSON that is not an object is still a line: it gives an empty status and null counts
  // rather than an error.
  EXPECT_EQ(pull_progress(*parse_pull_line("42")).dump(), R"({"status":"","completed":null,"total":null})");
  // Counts that are negative or fractional become null one by one, and the status is kept.
  EXPECT_EQ(pull_progress(*parse_pull_line(R"({"status":"p","completed":-1,"total":2.5})")).dump(),
            R"({"status":"p","completed":null,"total":null})");
  EXPECT_EQ(pull_progress(*parse_pull_line(R"({"status":"p","completed":3,"total":9})")).dump(),
            R"({"status":"p","completed":3,"total":9})");
}

TEST(RunPull, StreamVariants) {
  struct Case {
    const char* what;
    HttpReply reply;
    std::string error;  // empty: succeeds
    std::vector<std::string> events;
  };
  // What the server sends, and below it what the listener receives: the event has both counts even
  // when the line has none.
  const std::string manifest = R"({"status":"pulling manifest"})";
  const std::string ev_manifest = R"({"status":"pulling manifest","completed":null,"total":null})";
  const std::string ev_success = R"({"status":"success","completed":null,"total":null})";
  // Bad JSON and an error that is not a string are skipped over, but a string error ends the pull
  // at once, so the success line behind it yields no event. Success need not come last, yet the
  // stream must contain it. The two limit cases pad the 20-byte success line with blanks, which
  // keeps it valid JSON: limit minus 20 blanks is just accepted, one more is refused. The line
  // feed does not count towards the limit.
  const std::vector<Case> cases = {
      {"lines split across reads",
       stream({"{\"status\":\"pull", "ing manifest\"}\n{\"status\":\"down\",\"completed\":5,", "\"total\":10}\n",
               kSuccess + "\n"}),
       "",
       {ev_manifest, R"({"status":"down","completed":5,"total":10})", ev_success}},
      {"CRLF and blank lines", stream({manifest + "\r\n\r\n" + kSuccess + "\r\n"}), "", {ev_manifest, ev_success}},
      {"last line without a line feed", stream({manifest + "\n" + kSuccess}), "", {ev_manifest, ev_success}},
      {"bad JSON between progress lines",
       stream({manifest + "\n{oops\n" + kSuccess + "\n"}),
       "",
       {ev_manifest, ev_success}},
      {"no success line",
       stream({manifest + "\n"}),
       "Cannot reach Ollama: the download ended before Ollama reported success",
       {ev_manifest}},
      {"error line",
       stream({manifest + "\n{\"error\":\"pull model manifest: file does not exist\"}\n" + kSuccess}),
       "Ollama could not download the model: pull model manifest: file does not exist",
       {ev_manifest}},
      {"error that is not a string",
       stream({R"({"status":"s","error":{"x":1}})"
               "\n" +
               kSuccess}),
       "",
       {R"({"status":"s","completed":null,"total":null})", ev_success}},
      {"lines after success still count", stream({kSuccess + "\n" + manifest + "\n"}), "", {ev_success, ev_manifest}},
      {"404 with an error body",
       HttpReply{404, {}, R"({"error":"model not found"})"},
       "Ollama could not download the model: model not found",
       {}},
      {"500 with HTML", HttpReply{500, {}, "<html>oops</html>"}, "Ollama could not download the model: HTTP 500", {}},
      {"a line at the length limit",
       stream({manifest + "\n" + kSuccess + std::string(kMaxPullLineBytes - kSuccess.size(), ' ') + "\n"}),
       "",
       {ev_manifest, ev_success}},
      {"a line past the length limit",
       stream({manifest + "\n" + kSuccess + std::string(kMaxPullLineBytes + 1 - kSuccess.size(), ' ') + "\n"}),
       "Ollama could not download the model: a progress line grew past 1 MiB, so Kavo stopped reading",
       {ev_manifest}},
      {"a line without end",
       endless(200, std::string(65536, 'a')),
       "Ollama could not download the model: a progress line grew past 1 MiB, so Kavo stopped reading",
       {}},
      {"an error body without end",
       endless(500, std::string(65536, 'x')),
       "Ollama could not download the model: HTTP 500",
       {}},
  };
  for (const auto& c : cases) {
    // The handler refers to the case's reply, which outlives the server because the table does.
    HttpServer server([&](const HttpRequest&) { return c.reply; });
    auto run = pull(server.url());
    if (c.error.empty()) {
      EXPECT_TRUE(run.result) << c.what << ": " << run.result.error();
    } else {
      ASSERT_FALSE(run.result) << c.what;
      EXPECT_EQ(run.result.error(), c.error) << c.what;
    }
    // Checked for failures too: lines before the error are delivered, later ones are not.
    EXPECT_EQ(run.events, c.events) << c.what;
    // A failed pull is not retried by run_pull itself.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/pull");
    EXPECT_EQ(server.requests()[0].body, R"({"model":"granite4:3b","stream":true})");
    EXPECT_EQ(server.requests()[0].header("content-type"), "application/json");
  }
}

TEST(RunPull, UnreachableAndBrokenStream) {
  int port;
  {
    // The port is closed again at the end of the block, so the pull below meets a refused
    // connection.
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    port = gone.port();
  }
  auto run = pull("http://127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().rfind("Cannot reach Ollama: ", 0), 0u);

  HttpServer broken([](const HttpRequest&) {
    // The body is 21 bytes, the JSON line and its line feed, out of the 1000 announced.
    HttpReply r{200, {{"Content-Length", "1000"}}, std::string(R"({"status":"pulling"})") + "\n"};
    r.content_length = false;  // promises 1000 bytes, sends fewer, then closes
    return r;
  });
  run = pull(broken.url());
  ASSERT_FALSE(run.result);
  // A broken transfer is told apart from a stream that ends properly without success, which has
  // its own message in the table above.
  EXPECT_EQ(run.result.error().rfind("Cannot reach Ollama: the connection broke: ", 0), 0u) << run.result.error();
  // The one complete line was reported before the connection failed.
  EXPECT_EQ(run.events.size(), 1u);
}

TEST(PullCommands, AlreadyRunningCancelAndRestart) {
  HttpServer server([](const HttpRequest&) {
    HttpReply r = stream({R"({"status":"pulling manifest"})"
                          "\n"});
    // Without the stall the stream would end early and the pull would fail before it could be
    // cancelled.
    r.stall = 120s;  // then silence with the connection open
    return r;
  });
  FakeApp app;
  auto state = *OllamaState::create(server.url());
  app.state().manage(state);
  kavo::host::Call call{"ollama_pull"};
  kavo::host::CommandContext ctx(app, call);
  LogCapture log("kavo::ollama::commands");

  std::optional<kavo::host::Answer> first;
  // ollama_pull returns only when the download is over, so it needs its own thread.
  std::thread t([&] { first = ollama_pull(ctx, "granite4:3b"); });
  while (server.requests().empty()) std::this_thread::sleep_for(1ms);
  // The server has already seen the first request, so this call overlaps a running pull; it is
  // refused at once instead of waiting.
  EXPECT_EQ(ollama_pull(ctx, "granite4:3b").error(), "'granite4:3b' is already downloading");
  EXPECT_TRUE(ollama_cancel_pull(ctx, "Granite4:3b"));  // another spelling: nothing happens
  EXPECT_TRUE(ollama_cancel_pull(ctx, "nothing-running"));
  // Gives a wrongly matched cancel time to take effect before the check that the pull is still
  // running.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(first.has_value());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ollama_cancel_pull(ctx, "granite4:3b"));
  t.join();
  // Half of the 120 s stall, so the pull must have ended through the cancel and not because the
  // server closed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // seen while the server is silent
  ASSERT_TRUE(first);
  EXPECT_EQ(first->error(), "The download was cancelled.");
  // One line in all: the refused duplicate and the two cancels without effect log nothing.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning model pull granite4:3b cancelled"});
  auto events = app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].event, "ollama:pull");

  // A new pull of the same tag starts at once.
  std::thread again([&] { first = ollama_pull(ctx, "granite4:3b"); });
  while (server.requests().size() < 2) std::this_thread::sleep_for(1ms);
  // The refused duplicate sent no request, so the second request belongs to this new pull and
  // shows that the tag was released. This time the state is cancelled directly, without the
  // command.
  state->cancel_pull("granite4:3b");
  again.join();
  EXPECT_EQ(first->error(), "The download was cancelled.");
}

TEST(PullCommands, EachFailedPullLeavesOneWarning) {
  // An empty line also stands for success: the loop expects a result exactly when nothing is to be
  // logged.
  const struct {
    const char* what;
    HttpReply reply;
    std::string line;  // empty: nothing is logged
  } cases[] = {
      {"success",
       stream({R"({"status":"pulling manifest"})"
               "\n",
               kSuccess + "\n"}),
       ""},
      {"an error line",
       stream({R"({"error":"pull model manifest: file does not exist"})"
               "\n"}),
       "warning model pull granite4:3b failed: Ollama could not download the model: pull model manifest: file does "
       "not exist"},
      {"an error status", HttpReply{500, {}, R"({"error":"no space left on device"})"},
       "warning model pull granite4:3b failed: Ollama could not download the model: no space left on device"},
      {"a stream that ends early",
       stream({R"({"status":"pulling manifest"})"
               "\n"}),
       "warning model pull granite4:3b failed: Cannot reach Ollama: the download ended before Ollama reported "
       "success"},
  };
  for (const auto& c : cases) {
    HttpServer server([&](const HttpRequest&) { return c.reply; });
    FakeApp app;
    app.state().manage(*OllamaState::create(server.url()));
    kavo::host::Call call{"ollama_pull"};
    kavo::host::CommandContext ctx(app, call);
    // Created anew for each case, so a line from an earlier case cannot be counted here.
    LogCapture log("kavo::ollama::commands");
    auto r = ollama_pull(ctx, "granite4:3b");
    EXPECT_EQ(r.has_value(), c.line.empty()) << c.what;
    EXPECT_EQ(log.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.what;
  }
}
