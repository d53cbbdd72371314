/*
 * Checks the Ollama client from its pure functions up to real HTTP. Tag and body parsing get
 * literal strings; OllamaClient then talks to loopback servers whose replies the tests choose.
 * Failures come back as the error side of an expected value, often checked by prefix because the
 * rest of the message varies. The last two tests bound how long a call may wait and how much of an
 * answer it reads.
 */
#include "ollama/client.h"

#include <gtest/gtest.h>

#include "support/http_server.h"

using namespace kavo::ollama;
using kavo::testing::HttpReply;
using kavo::testing::HttpRequest;
using kavo::testing::HttpServer;
using namespace std::chrono_literals;

TEST(NormalizeTag, Cases) {
  EXPECT_EQ(normalize_tag("  Llama3.2 \t"), "llama3.2:latest");
  EXPECT_EQ(normalize_tag("Qwen2.5:3B"), "qwen2.5:3b");
  EXPECT_EQ(normalize_tag(""), ":latest");
  // The no-break space and the ideographic space at the ends are trimmed like ASCII blanks, and
  // the ASCII X is lowered.
  EXPECT_EQ(normalize_tag("\u00A0\u00C9t\u00C9:X\u3000"), "\u00C9t\u00C9:x");  // non-ASCII capitals stay
}

TEST(OllamaAnswers, VersionAndTagsBodies) {
  EXPECT_EQ(*parse_version(R"({"version":"0.12.6","x":1})"), "0.12.6");
  // Valid JSON without a string version gets this fixed message; text that is not JSON gets the
  // parser's prefix instead.
  for (auto body : {"{}", "[]", R"({"version": 12})", "\"0.1\""})
    EXPECT_EQ(parse_version(body).error(), "the answer has no version") << body;
  EXPECT_EQ(parse_version("<html>").error().rfind("unexpected answer from Ollama: ", 0), 0u);
  EXPECT_EQ(parse_version("").error().rfind("unexpected answer from Ollama: ", 0), 0u);

  EXPECT_TRUE(parse_tags("{}")->empty());
  auto tags = parse_tags(R"({"models":[{"name":"a:1","size":5,"details":{}},{"name":"b"}],"extra":true})");
  ASSERT_TRUE(tags);
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].size, 5u);
  EXPECT_EQ((*tags)[1].name, "b");
  EXPECT_EQ((*tags)[1].size, 0u);
  // A missing size reads as 0 and missing models as an empty list, but a wrong type, a negative or
  // fractional size, a missing name or a repeated key rejects the whole body.
  for (auto body : {R"({"models":[{"size":5}]})", R"({"models":[{"name":"a","size":-1}]})",
                    R"({"models":[{"name":"a","size":1.5}]})", R"({"models":[{"name":"a","name":"b"}]})",
                    R"({"models":{}})", "nope"}) {
    auto r = parse_tags(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().rfind("unexpected answer from Ollama: ", 0), 0u) << body;
  }
}

TEST(OllamaClient, RequestsAgainstAServer) {
  std::atomic<int> status{200};
  std::string body = R"({"version":"1.2.3"})";
  HttpServer server([&](const HttpRequest&) { return HttpReply{status.load(), {}, body}; });
  // The trailing slashes must go, or the request path would not be exactly /api/version.
  auto client = OllamaClient::create(server.url() + "///");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url(), server.url());
  EXPECT_EQ(*client->version(), "1.2.3");
  EXPECT_EQ(server.requests().back().path, "/api/version");
  EXPECT_EQ(server.requests().back().header("user-agent"), "Kavo");
  for (int s : {404, 503}) {
    status = s;
    EXPECT_FALSE(client->version()) << s;
  }
  // 204 is a success status, so the empty body reaches the parser and fails there.
  status = 204;
  body = "";
  EXPECT_EQ(client->version().error().rfind("unexpected answer from Ollama: ", 0), 0u);
  status = 200;
  body = R"({"models":[{"name":"granite4:3b","size":2099520968}]})";
  auto tags = client->tags();
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->at(0).name, "granite4:3b");
  EXPECT_EQ(server.requests().back().path, "/api/tags");
}

TEST(OllamaClient, NobodyListeningAndSilentServer) {
  int port;
  {
    // Leaving the block closes this server, so the saved port refuses connections.
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    port = gone.port();
  }
  auto refused = OllamaClient::create("http://127.0.0.1:" + std::to_string(port));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(refused->version());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  HttpServer silent([](const HttpRequest&) {
    HttpReply r;
    r.pieces = {""};
    r.gap = 20s;  // the head goes out only after the client gave up
    return r;
  });
  auto client = OllamaClient::create(silent.url());
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->version());
  auto took = std::chrono::steady_clock::now() - start;
  // The bounds bracket a client timeout of about five seconds; the server's 20 s gap is too long
  // to end the call itself.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7s);
}

TEST(OllamaClient, AnAnswerPastItsLimitIsNotReadToItsEnd) {
  const std::string version = R"({"version":"1.2.3"})";
  for (const auto& c : kavo::testing::answers_around_limit(version, kMaxAnswerBytes)) {
    HttpServer server([&](const HttpRequest&) { return c.reply; });
    auto got = OllamaClient::create(server.url())->version();
    if (c.read) {
      EXPECT_EQ(got.value_or(got.error()), "1.2.3") << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(),
                "the answer from (" + server.url() +
                    "/api/version) grew past 8 MiB, far beyond any real answer, so Kavo stopped reading it")
          << c.what;
    }
  }
}
