#pragma once
// The pages embedded in the executable and the page server's answers: lookup
// with the entry-page fallback, content types, and the content-security policy.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::host {

struct EmbeddedAsset {
  const char* path;
  const unsigned char* data;  // Brotli-compressed
  size_t size;
  size_t raw_size;
};

struct ServedAsset {
  std::string key;           // the table key that answered
  std::string content_type;  // e.g. "text/html"
  std::string body;          // decompressed
  std::optional<std::string> csp;  // for HTML pages only
};

// The policy before the page server adds script-src.
inline constexpr const char* kProductionPolicy =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

class AssetTable {
 public:
  void add(const EmbeddedAsset& asset) { assets_[asset.path] = asset; }
  // The global script-hash list, in key order ("'sha256-...'").
  std::vector<std::string> script_hashes;

  // Answers a request path ("/", "/settings?x", "/assets/a.js"); every path
  // that names no file falls back to the entry page.
  std::optional<ServedAsset> serve(std::string_view request_path) const;
  bool empty() const { return assets_.empty(); }

 private:
  std::map<std::string, EmbeddedAsset, std::less<>> assets_;
};

// The built pages (generated at build time).
AssetTable embedded_assets();

// The policy with script-src 'self' and the hashes added ("; "-joined).
std::string apply_policy(std::string_view policy, const std::vector<std::string>& script_hashes);

// Content type by signature first (PNG, fonts), then by the key's extension.
std::string content_type_for(std::string_view key, std::string_view body);

// The HTML page with the policy delivered as a <meta> tag at the top of <head>.
std::string with_policy_meta(std::string_view html, std::string_view policy);

// Request path to table key: cut at '?' or '#', percent-decoded (invalid UTF-8
// replaced), one trailing '/' dropped; empty means "/index.html".
std::string asset_key(std::string_view request_path);

}  // namespace kavo::host
