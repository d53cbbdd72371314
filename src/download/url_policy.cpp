/*
 * Decides which addresses a download may start from, be redirected to, or be counted as inside.
 * The origin and redirect checks compare the scheme and host that libcurl's URL parser reports,
 * while url_under checks the text as written first and the normalised form second. An address that
 * cannot be parsed is refused, or gets the stricter protocol list. The functions keep no state
 * between calls.
 */
#include "download/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <tuple>

namespace kavo::download {
namespace {

struct Parts {
  std::string scheme;
  std::string host;
};

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// libcurl allocates the text, so it is copied and released with curl_free. A part the URL lacks
// gives none.
std::optional<std::string> get_part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The scheme and host of `url`, read relative to `base` when one is given.
std::optional<Parts> parse(const std::string& url, const std::string* base = nullptr) {
  UrlHandle u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = get_part(u.get(), CURLUPART_SCHEME);
  auto host = get_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return Parts{*scheme, lower(*host)};
}

// "." or "..", also when written with "%2e" (any case).
bool dot_segment(std::string_view segment) {
  // Counts dots in either spelling: ".%2E" gives 2 and matches, "..." gives 3 and does not, and an
  // empty segment gives 0.
  size_t dots = 0;
  for (size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (segment.substr(i, 3) == "%2e" || segment.substr(i, 3) == "%2E") {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-encoded unreserved characters decoded, other encodings in upper-case hex.
std::string decode_unreserved(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // Both digits must exist inside the path; a cut-off "%4" or a bad "%zz" is copied unchanged.
    int hi = i + 2 < path.size() ? hex_digit(path[i + 1]) : -1;
    int lo = hi >= 0 ? hex_digit(path[i + 2]) : -1;
    if (path[i] != '%' || lo < 0) {
      out += path[i];
      continue;
    }
    // "%41" gives 4 * 16 + 1 = 65, the letter A, which is written plainly; "%2f" decodes to a
    // slash, which is not unreserved, and so stays encoded as "%2F".
    char c = static_cast<char>(hi * 16 + lo);
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
      out += c;
    else
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    // Skips the two digits; the loop's own step covers the percent sign.
    i += 2;
  }
  return out;
}

struct Location {
  std::string scheme, host, port, path;
};

// Where libcurl would go for `url`: dot segments resolved, the default port
// filled in; none when it names a user or cannot be read.
std::optional<Location> normalise(std::string_view url) {
  UrlHandle u(curl_url(), curl_url_cleanup);
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (get_part(u.get(), CURLUPART_USER) || get_part(u.get(), CURLUPART_PASSWORD)) return std::nullopt;
  auto scheme = get_part(u.get(), CURLUPART_SCHEME);
  auto host = get_part(u.get(), CURLUPART_HOST);
  auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = get_part(u.get(), CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;
  return Location{lower(*scheme), lower(*host), *port, decode_unreserved(*path)};
}

// The path of `url` as written: from the end of the host to "?" or "#".
std::optional<std::string_view> raw_path(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(start + 3);
  // With no path, query or fragment, find_first_of gives npos; min turns that into the full
  // length, leaving an empty path.
  rest = rest.substr(std::min(rest.find_first_of("/?#"), rest.size()));
  return rest.substr(0, rest.find_first_of("?#"));
}

bool ascii_contains(std::string_view text, std::string_view lower_needle) {
  return lower(std::string(text)).find(lower_needle) != std::string::npos;
}

bool loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

bool allowed_origin(const std::string& url) {
  auto p = parse(url);
  return p && (p->scheme == "https" || (p->scheme == "http" && loopback(p->host)));
}

bool allowed_redirect(const std::string& from, const std::string& to) {
  auto f = parse(from);
  // Read relative to `from`, so a Location of "/file" inherits its scheme and host.
  auto t = parse(to, &from);
  if (!f || !t) return false;
  if (t->scheme == "https") return true;
  return t->scheme == "http" && f->scheme == "http" && loopback(t->host);
}

const char* redirect_protocols(const std::string& url) {
  auto p = parse(url);
  return p && p->scheme == "http" ? "http,https" : "https";
}

bool has_dot_segment(std::string_view path) {
  // The bound is inclusive so that the piece after the last slash is tested too. When no slash is
  // left, end is the path's length and the next pos ends the loop.
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = std::min(path.find('/', pos), path.size());
    if (dot_segment(path.substr(pos, end - pos))) return true;
    pos = end + 1;
  }
  return false;
}

bool url_under(std::string_view url, std::string_view prefix) {
  // Runs on the whole URL, query included, before any parsing, so characters that parsers treat
  // differently do not reach libcurl.
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch >= 0x7f || ch == '\\') return false;
  auto path = raw_path(url);
  // This must look at the path as written: normalise() resolves dot segments, so "/a/../b" would
  // no longer show them.
  if (!path || has_dot_segment(*path) || ascii_contains(*path, "%2f") || ascii_contains(*path, "%5c")) return false;
  auto where = normalise(url);
  auto folder = normalise(prefix);
  if (!where || !folder) return false;
  std::string_view folder_path = folder->path;
  // A prefix without a final slash matches only at a segment boundary: "/a/b" covers "/a/b" and
  // "/a/b/c" but not "/a/bc".
  bool inside =
      where->path.starts_with(folder_path) && (folder_path.ends_with('/') || where->path.size() == folder_path.size() ||
                                               where->path[folder_path.size()] == '/');
  return inside &&
         std::tie(where->scheme, where->host, where->port) == std::tie(folder->scheme, folder->host, folder->port);
}

}  // namespace kavo::download
