// Where downloads may come from, where their redirects may lead, and which
// addresses stay inside a folder.
#include "download/url_policy.h"

#include <gtest/gtest.h>

using namespace kavo::download;

TEST(UrlPolicy, HttpsAnywherePlainHttpOnlyFromThisMachine) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://github.com/a/b.tar.bz2", true},
      {"https://127.0.0.1:8443/m", true},
      {"http://127.0.0.1:8080/m", true},
      {"http://127.9.9.9/m", true},
      {"http://localhost:8080/m", true},
      {"http://LocalHost/m", true},
      {"http://[::1]:8080/m", true},
      {"http://github.com/a/b.tar.bz2", false},
      {"http://0.0.0.0:8080/m", false},
      {"http://128.0.0.1/m", false},
      {"http://localhost.example.com/m", false},
      {"ftp://127.0.0.1/m", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_origin(c.url), c.allowed) << c.url;
}

TEST(UrlPolicy, RedirectsNeverLeadFromHttpsToPlainHttp) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
    const char* protocols;  // what libcurl may follow from `from`
  } cases[] = {
      {"https://github.com/m", "https://objects.example.com/m?sig=1", true, "https"},
      {"https://github.com/m", "/elsewhere", true, "https"},
      {"https://github.com/m", "http://objects.example.com/m", false, "https"},
      {"https://github.com/m", "http://127.0.0.1/m", false, "https"},
      {"http://127.0.0.1:8080/m", "/real", true, "http,https"},
      {"http://127.0.0.1:8080/m", "http://localhost:9090/m", true, "http,https"},
      {"http://127.0.0.1:8080/m", "https://github.com/m", true, "http,https"},
      {"http://127.0.0.1:8080/m", "http://0.0.0.0:8080/m", false, "http,https"},
      {"http://127.0.0.1:8080/m", "http://github.com/m", false, "http,https"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed_redirect(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    EXPECT_STREQ(redirect_protocols(c.from), c.protocols) << c.from;
  }
}

TEST(UrlPolicy, UnderAFolderOnlyWithoutAWayOut) {
  const std::string folder = "https://github.com/quenlark-hub/Kavo/releases/download/";
  const struct {
    std::string url;
    bool under;
  } cases[] = {
      {folder + "v1.2.0/kavo_1.2.0_amd64.deb", true},
      {folder + "v1/kavo..deb", true},
      {folder + "v1/k.deb?x=1", true},
      {folder + "v1/a%20b.deb", true},
      {folder + "v1/%6Bavo.deb", true},  // an encoded unreserved character is that character
      {"https://github.com/quenlark-hub/%4Bavo/releases/download/v1/k.deb", true},
      {"https://GitHub.COM/quenlark-hub/Kavo/releases/download/v1/k.deb", true},
      {"https://github.com:443/quenlark-hub/Kavo/releases/download/v1/k.deb", true},
      // Walked out by dot segments, as written or percent-encoded, or by backslashes.
      {folder + "../../../../other/repo/releases/download/v1/kavo_9.0.0_amd64.deb", false},
      {folder + "v1/../../../../../other/repo/releases/download/v1/kavo_9.0.0_amd64.deb", false},
      {folder + "%2e%2e/%2e%2e/%2e%2e/%2e%2e/other/repo/releases/download/v1/k.deb", false},
      {folder + "%2E%2e/%2e./.%2E/..%2F../other/k.deb", false},
      {folder + "v1/%2e%2E", false},
      {folder + "./v1/k.deb", false},
      {folder + "v1/..", false},
      {folder + "..\\..\\..\\..\\other\\repo\\k.deb", false},
      {folder + "v1\\k.deb", false},
      {folder + "..%5c..%5cother%5Ck.deb", false},
      {folder + "..%2f..%2fother%2Fk.deb", false},
      {folder + "v1/a b.deb", false},
      {folder + "v1/k.deb\n", false},
      {folder + "v1/k\xc3\xa9.deb", false},
      // Another place altogether.
      {"https://github.com/quenlark-hub/Kavo/releases/downloadx/k.deb", false},
      {"https://github.com/quenlark-hub/Kavo/releases/download", false},
      {"https://github.com/quenlark-hub/Kavo/releases/tag/v1", false},
      {"https://github.com/quenlark-hub/kavo/releases/download/v1/k.deb", false},
      {"http://github.com/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"https://github.com:8443/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"https://github.com.evil.example/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"https://github.com@evil.example/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"https://user@github.com/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"https://evil.example/?https://github.com/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"github.com/quenlark-hub/Kavo/releases/download/v1/k.deb", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_under(c.url, folder), c.under) << c.url;
  // A folder given without its last slash ends on a segment boundary all the same.
  EXPECT_TRUE(url_under("http://127.0.0.1:8080/a/b/c", "http://127.0.0.1:8080/a/b"));
  EXPECT_FALSE(url_under("http://127.0.0.1:8080/a/bc", "http://127.0.0.1:8080/a/b"));
}
