#include "download/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

namespace kavo::download {
namespace {

struct Parts {
  std::string scheme;
  std::string host;
};

// The scheme and host of `url`, read relative to `base` when one is given.
std::optional<Parts> parse(const std::string& url, const std::string* base = nullptr) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Parts{*scheme, *host};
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
  auto t = parse(to, &from);
  if (!f || !t) return false;
  if (t->scheme == "https") return true;
  return t->scheme == "http" && f->scheme == "http" && loopback(t->host);
}

const char* redirect_protocols(const std::string& url) {
  auto p = parse(url);
  return p && p->scheme == "http" ? "http,https" : "https";
}

}  // namespace kavo::download
