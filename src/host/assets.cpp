/*
 * Answers page requests from a table of Brotli-compressed assets held in memory. A request path is
 * turned into a key by asset_key, looked up with fallbacks in AssetTable::serve, decompressed, and
 * typed by content_type_for from its bytes and the key that matched. HTML answers also carry a
 * policy built by apply_policy from the table's script hashes, so script_hashes must be filled
 * before pages are served.
 */
#include "host/assets.h"

#include <algorithm>
#include <sstream>

#include <brotli/decode.h>

#include "host/log.h"

namespace kavo::host {

namespace {
// Gives -1 for a character that is no hex digit, which lets asset_key keep a malformed escape as
// plain text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string valid_utf8(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = in[i];
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so
    // three. A stray continuation byte such as 0x80 matches no case and gets 0, which marks it
    // invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so a valid character right after a broken sequence survives: 0xE2
      // followed by "A" becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

// The output buffer is sized from raw_size up front, so the table must hold the exact decompressed
// length; a shorter result counts as a failure just like corrupt data.
std::optional<std::string> decompress(const EmbeddedAsset& a) {
  std::string out(a.raw_size, '\0');
  size_t size = out.size();
  if (BrotliDecoderDecompress(a.size, a.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != a.raw_size)
    return std::nullopt;
  return out;
}
}  // namespace

std::string asset_key(std::string_view request_path) {
  // The cut comes before decoding, so an escaped "%3F" ends up as a literal '?' in the key instead
  // of starting a query.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a space. A '%' without two hex digits after it is copied as it
    // stands. Decoding happens once: "%2541" becomes "%41", not "A".
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  decoded = valid_utf8(decoded);
  // Turns "/" into an empty string, which the next line maps to the entry page; "/settings/"
  // becomes "/settings".
  if (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
  if (decoded.empty()) return "/index.html";
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  return decoded;
}

std::string content_type_for(std::string_view key, std::string_view body) {
  // The signature wins over the extension, so a PNG stored under another extension is still sent
  // as an image.
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (body.starts_with("wOF2") || body.starts_with("wOFF")) return "application/font-woff";
  auto ends = [&](std::string_view ext) { return key.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".woff2") || ends(".woff")) return "application/font-woff";
  if (ends(".txt")) return "text/plain";
  return "application/octet-stream";
}

// Splits the policy into directives, edits script-src, and joins them again in their original
// order. With the hash 'sha256-x', "img-src data:" becomes "img-src data:; script-src 'self'
// 'sha256-x'". With no hashes no script-src is added, and browsers then apply default-src to
// scripts.
std::string apply_policy(std::string_view policy, const std::vector<std::string>& script_hashes) {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  std::string text(policy);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::istringstream words(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string name, src;
    // A blank segment, as after a trailing ';', yields no name and is dropped.
    if (words >> name) {
      std::vector<std::string> sources;
      while (words >> src) sources.push_back(src);
      directives.emplace_back(name, sources);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!script_hashes.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(), [](auto& d) { return d.first == "script-src"; });
    // The iterator is taken from insert because growing the vector may invalidate the old one.
    if (it == directives.end()) it = directives.insert(directives.end(), {"script-src", {}});
    if (std::find(it->second.begin(), it->second.end(), "'self'") == it->second.end())
      it->second.push_back("'self'");
    it->second.insert(it->second.end(), script_hashes.begin(), script_hashes.end());
  }
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

// The tag goes directly after "<head>" (six characters) because a policy in a meta tag does not
// cover content that precedes it. Without that exact tag it goes before the whole page. The policy
// sits in a double-quoted attribute, so it must contain no double quotes.
std::string with_policy_meta(std::string_view html, std::string_view policy) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  std::string page(html);
  size_t head = page.find("<head>");
  if (head == std::string::npos) return meta + page;
  page.insert(head + 6, meta);
  return page;
}

// For "/settings" the lookups are "/settings", "/settings.html", "/settings/index.html" and
// "/index.html", stopping at the first hit. The result is empty when even the entry page is absent
// or the data does not decompress.
std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string key = asset_key(request_path);
  auto it = assets_.find(key);
  for (const std::string& candidate : {key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (it != assets_.end()) break;
    log::get("kavo::host")->debug("asset {} not found, trying {}", key, candidate);
    it = assets_.find(candidate);
  }
  if (it == assets_.end()) return std::nullopt;
  auto body = decompress(it->second);
  if (!body) return std::nullopt;
  // Braced initialisers are evaluated left to right, so the content type is read from the body
  // before the body is moved. Using the matched key means a missing "/a.js" answered by the entry
  // page is typed as HTML.
  ServedAsset served{it->first, content_type_for(it->first, *body), std::move(*body), std::nullopt};
  if (it->first.ends_with(".html")) served.csp = apply_policy(kProductionPolicy, script_hashes);
  return served;
}

}  // namespace kavo::host
