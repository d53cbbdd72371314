// Where downloads may come from and where their redirects may lead.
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
