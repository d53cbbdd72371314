#include "download/releases.h"

#include <gtest/gtest.h>

#include "download/origins.h"
#include "support/http_server.h"

using namespace kavo::download;

TEST(ReleaseOrigin, OnlyHttpsOrLoopbackHttp) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://api.github.com", "https://api.github.com"},
      {"https://mirror.example:8443/", "https://mirror.example:8443"},
      {"http://127.0.0.1:4567", "http://127.0.0.1:4567"},
      {"http://localhost:80//", "http://localhost:80"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://api.github.com", std::nullopt},
      {"http://127.0.0.1.evil.example", std::nullopt},
      {"http://127.0.0.1@evil.example", std::nullopt},
      {"https://user@api.github.com", std::nullopt},
      {"https://api.github.com/path", std::nullopt},
      {"https://", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"HTTPS://api.github.com", std::nullopt},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(release_origin(value), want) << value;
}

TEST(ReleaseAssets, DigestAndPrefix) {
  auto with = [](std::optional<std::string> digest) { return ReleaseAsset{"a", "u", std::move(digest), 0}; };
  std::string hex(64, 'a');
  EXPECT_EQ(parse_asset_digest(with("sha256:" + hex)), hex);
  EXPECT_EQ(parse_asset_digest(with("sha256:" + std::string(64, 'F'))), std::string(64, 'f'));
  for (auto bad :
       {std::optional<std::string>(), std::optional<std::string>("SHA256:" + hex),
        std::optional<std::string>("sha256:" + hex.substr(1)), std::optional<std::string>("sha256:" + hex + "0"),
        std::optional<std::string>("sha256:" + std::string(63, 'a') + "g"),
        std::optional<std::string>("sha512:" + hex)})
    EXPECT_FALSE(parse_asset_digest(with(bad))) << bad.value_or("(none)");

  const std::string web = "https://github.com", repo = "ollama/ollama";
  EXPECT_TRUE(hosted_under_releases("https://github.com/ollama/ollama/releases/download/v1/x.tgz", web, repo));
  for (const char* url :
       {"http://github.com/ollama/ollama/releases/download/v1/x.tgz",
        "https://github.com.evil.example/ollama/ollama/releases/download/v1/x.tgz",
        "https://github.com/ollama/ollama2/releases/download/v1/x.tgz",
        "https://github.com/Ollama/ollama/releases/download/v1/x.tgz",
        "https://github.com/ollama/ollama/releases/tag/v1", "https://evil.example/?https://github.com/"})
    EXPECT_FALSE(hosted_under_releases(url, web, repo)) << url;
}

TEST(ReleaseAnswer, MembersAndTypes) {
  auto r = parse_release(R"({"tag_name":"v1.2.0","html_url":"https://h","body":null,"extra":1,
    "assets":[{"name":"a.deb","browser_download_url":"https://d","digest":"sha256:x","size":12},
              {"name":"b","browser_download_url":"https://e"}]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tag_name, "v1.2.0");
  EXPECT_FALSE(r->body);
  ASSERT_EQ(r->assets.size(), 2u);
  EXPECT_EQ(r->assets[0].size, 12u);
  EXPECT_EQ(r->assets[0].digest, "sha256:x");
  EXPECT_EQ(r->assets[1].size, 0u);
  EXPECT_FALSE(r->assets[1].digest);
  EXPECT_TRUE(parse_release(R"({"tag_name":"v1","html_url":"h"})")->assets.empty());
  for (const char* bad :
       {"", "[]", "{", R"({"html_url":"h"})", R"({"tag_name":1,"html_url":"h"})",
        R"({"tag_name":"v","html_url":"h","body":3})", R"({"tag_name":"v","html_url":"h","assets":{}})",
        R"({"tag_name":"v","html_url":"h","assets":[{"name":"a"}]})",
        R"({"tag_name":"v","html_url":"h","assets":[{"name":"a","browser_download_url":"u","size":-1}]})",
        R"({"tag_name":"v","html_url":"h","assets":[{"name":"a","browser_download_url":"u","size":1.5}]})",
        R"({"tag_name":"v","html_url":"h","assets":[{"name":"a","browser_download_url":"u","digest":5}]})"})
    EXPECT_FALSE(parse_release(bad)) << bad;
}

TEST(LatestRelease, AnAnswerPastItsLimitIsNotReadToItsEnd) {
  using kavo::testing::HttpRequest;
  const std::string release = R"({"tag_name":"v1.2.0","html_url":"https://h"})";
  for (const auto& c : kavo::testing::answers_around_limit(release, kMaxReleaseAnswerBytes)) {
    kavo::testing::HttpServer server([&](const HttpRequest&) { return c.reply; });
    auto got = fetch_latest_release({server.url(), "owner/name", "test"});
    if (c.read) {
      ASSERT_TRUE(got && *got) << c.what << ": " << (got ? "no release" : got.error());
      EXPECT_EQ((*got)->tag_name, "v1.2.0") << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), kReleaseAnswerTooLarge) << c.what;
    }
  }
}
