/*
 * Packs a handful of files with Brotli into a table and checks which entry each request path is
 * served from, with what content type and whether a content security policy comes along. Two tests
 * compare the policy text that comes back from apply_policy and with_policy_meta. The last one
 * serves "/" from the table embedded_assets returns and checks its script hashes against the
 * policy sent with the page.
 */
#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

using namespace kavo::host;

namespace {
// A small table with real compressed entries, like the build makes.
struct Fixture {
  // Owns the compressed bytes the table entries point into. It must not reallocate once an entry
  // is added, because moving a short string moves its characters too and the entry's pointer would
  // dangle.
  std::vector<std::string> packed;
  AssetTable table;
  void add(const char* path, const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the capacity of `out` and comes back as the packed length, so the resize below
    // cuts off the unused tail.
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    packed.push_back(out);
    table.add({path, reinterpret_cast<const unsigned char*>(packed.back().data()), size, raw.size()});
  }
};
const std::string kHtml = "<!doctype html><html><head><title>Kavo</title></head><body></body></html>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
}  // namespace

TEST(Assets, LookupFallbacksAndContentTypes) {
  Fixture f;
  // Six files are added, so room for eight keeps every string where its entry points.
  f.packed.reserve(8);
  f.add("/index.html", kHtml);
  f.add("/assets/index-abc.js", "console.log(1)");
  f.add("/assets/index-abc.css", "body{}");
  f.add("/assets/mascot-x.png", kPng);
  f.add("/assets/font-x.woff2", "wOF2....");
  f.add("/about.html", "<html><head></head></html>");
  struct Case {
    const char* request;
    const char* key;
    const char* type;
    bool csp;
  };
  // A query or fragment is dropped before the lookup, %2D is decoded to "-", and "/about" finds
  // "/about.html". A path that matches nothing gets the entry page, as does "/%FF%FE", whose
  // decoded bytes are not valid UTF-8. Only HTML answers carry a policy.
  const Case cases[] = {
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"/settings", "/index.html", "text/html", true},
      {"/settings?tab=1#x", "/index.html", "text/html", true},
      {"/about", "/about.html", "text/html", true},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript", false},
      {"/assets/index-abc.js?v=2", "/assets/index-abc.js", "text/javascript", false},
      {"/assets/index%2Dabc.css", "/assets/index-abc.css", "text/css", false},
      {"/assets/mascot-x.png", "/assets/mascot-x.png", "image/png", false},
      {"/assets/font-x.woff2", "/assets/font-x.woff2", "application/font-woff", false},
      {"/assets/", "/index.html", "text/html", true},
      {"/%FF%FE", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = f.table.serve(c.request);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.type);
    EXPECT_EQ(served->csp.has_value(), c.csp);
  }
  // The table holds packed bytes, so this equality also shows that serve unpacks them.
  EXPECT_EQ(f.table.serve("/")->body, kHtml);
}

TEST(Assets, PolicyGetsScriptSrcWithSelfAndHashes) {
  std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(apply_policy(kProductionPolicy, hashes),
            "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data:; style-src 'self' "
            "'unsafe-inline'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  // A script-src that is already there is extended in place, ahead of the directives behind it,
  // and the two spaces after the semicolon come out as one.
  EXPECT_EQ(apply_policy("script-src 'self';  img-src data:", hashes),
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; img-src data:");
  EXPECT_EQ(apply_policy(kProductionPolicy, {}), kProductionPolicy);
}

TEST(Assets, PolicyMetaGoesFirstInHead) {
  // A policy in a meta element governs only what follows it in the document, so it has to stand
  // before everything else in the head.
  EXPECT_EQ(with_policy_meta("<html><head><title>K</title></head></html>", "default-src 'self'"),
            "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\"><title>K</title>"
            "</head></html>");
}

TEST(Assets, BuiltTableHasEntryPageAndOneHashPerScript) {
  AssetTable built = embedded_assets();
  auto index = built.serve("/");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(index->body.find("<script>"), std::string::npos) << "the entry page holds no inline script";
  ASSERT_FALSE(built.script_hashes.empty());
  for (const auto& h : built.script_hashes) {
    // The opening quote and "sha256-" are 8 characters, a 32-byte digest is 44 in base64, and the
    // closing quote makes 53.
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u);
  }
  EXPECT_NE(index->csp->find("script-src 'self' " + built.script_hashes.front()), std::string::npos);
}
