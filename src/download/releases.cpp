/*
 * Asks the releases API for a repository's newest release through libcurl, turns the JSON answer
 * into typed records, and holds the checks on an asset's digest and address. fetch_latest_release
 * gathers the body in a CappedBody and passes it to parse_release only after a 200 status. The
 * member readers throw a json exception on a wrong type, and parse_release turns that into an
 * empty result, so one bad member discards the whole answer. The digest, prefix and architecture
 * helpers keep no state and need no order of calls.
 */
#include "download/releases.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/utsname.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "download/capped_body.h"
#include "download/url_policy.h"
#include "host/json_reader.h"
#include "host/log.h"

namespace kavo::download {

using nlohmann::json;

namespace {

const char* kUnreachable = "Kavo could not reach GitHub. Check your internet connection and try again.";
const char* kSlowDown = "GitHub is asking Kavo to slow down. Please try again in a little while.";
const char* kUnreadable = "GitHub sent an answer Kavo could not read.";

// Required member: at() throws when the key is missing, and that exception shares json's base
// class with the type error thrown here. The reference points into the parsed document, so copy
// the text before the document goes away.
const std::string& text_member(const json& o, const char* key) {
  const json& v = o.at(key);
  if (!v.is_string()) throw json::type_error::create(302, std::string(key) + " is not text", &v);
  return v.get_ref<const std::string&>();
}

// An absent member and an explicit null both give none. Any other non-text value throws, so a
// numeric digest rejects the release instead of passing as "no digest".
std::optional<std::string> optional_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw json::type_error::create(302, std::string(key) + " is not text", &*it);
  return it->get<std::string>();
}

ReleaseAsset read_asset(const json& a) {
  if (!a.is_object()) throw json::type_error::create(302, "an asset is not an object", &a);
  ReleaseAsset out{text_member(a, "name"), text_member(a, "browser_download_url"), optional_text(a, "digest"), 0};
  if (auto it = a.find("size"); it != a.end()) {
    // The JSON type may hold a non-negative integer as signed or unsigned, so both are accepted;
    // -1 and 1.5 throw. Without the member, size stays 0.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0))
      throw json::type_error::create(302, "size is not a count", &*it);
    out.size = it->get<uint64_t>();
  }
  return out;
}

}  // namespace

std::optional<Release> parse_release(std::string_view body) {
  // A failed read becomes a null value, which the object check below then rejects.
  json doc = host::read_json(body, host::kAnswerLimits).value_or(json());
  if (!doc.is_object()) return std::nullopt;
  try {
    Release r{text_member(doc, "tag_name"), text_member(doc, "html_url"), optional_text(doc, "body"), {}};
    // A release without "assets" is valid and has an empty list; "assets" of another type, null
    // included, makes the answer unreadable.
    if (auto it = doc.find("assets"); it != doc.end()) {
      if (!it->is_array()) return std::nullopt;
      for (const json& a : *it) r.assets.push_back(read_asset(a));
    }
    return r;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

tl::expected<LatestRelease, std::string> fetch_latest_release(const ReleaseRequest& request) {
  // The static runs the global set-up once, even with several threads calling. Its result is kept,
  // so a failure is reported again on every later call.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return tl::unexpected(std::string(curl_easy_strerror(init)));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return tl::unexpected(std::string("the HTTP client could not be initialised"));
  std::string origin = request.api_origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::string url = fmt::format("{}/repos/{}/releases/latest", origin, request.repository);
  CappedBody body{kMaxReleaseAnswerBytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json");
  // libcurl does not copy the header list, so this owner has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, request.user_agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, request.connect_timeout_s);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, request.total_timeout_s);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https (a loopback test origin is plain http throughout).
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(url));
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &CappedBody::append);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(c.get());
  // Tested before rc, because a transfer stopped by its write callback also ends in a curl error
  // and would be reported as a connection problem.
  if (body.over) {
    log::get("kavo::download")->warn("releases request to {}: {}", url, kReleaseAnswerTooLarge);
    return tl::unexpected(std::string(kReleaseAnswerTooLarge));
  }
  if (rc != CURLE_OK) {
    // libcurl does not fill errbuf for every error, so an empty buffer falls back to the general
    // text for the code.
    log::get("kavo::download")
        ->warn("releases request to {} failed: {}", url, errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return tl::unexpected(std::string(kUnreachable));
  }
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // No published release is a successful answer holding an empty optional, not an error.
  if (status == 404) return LatestRelease{};
  if (status == 403 || status == 429) return tl::unexpected(std::string(kSlowDown));
  if (status != 200) return tl::unexpected(fmt::format("GitHub answered with an error (HTTP {}).", status));
  auto release = parse_release(body.text);
  if (!release) return tl::unexpected(std::string(kUnreadable));
  return LatestRelease{std::move(*release)};
}

std::optional<std::string> parse_asset_digest(const ReleaseAsset& asset) {
  if (!asset.digest || !asset.digest->starts_with("sha256:")) return std::nullopt;
  // Skips the 7 characters of "sha256:". The 64 digits that must remain stand for 32 bytes.
  std::string hex = asset.digest->substr(7);
  if (hex.size() != 64) return std::nullopt;
  for (auto& ch : hex) {
    // Upper-case letters lie 32 below lower-case ones in ASCII, so 'A' (65) becomes 'a' (97), and
    // the result can be compared directly with Sha256::hex().
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch + 32);
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
  }
  return hex;
}

// web_origin is joined as given, so pass it without a trailing slash. The slash at the end makes
// url_under match whole folder names.
std::string release_download_prefix(const std::string& web_origin, const std::string& repository) {
  return web_origin + "/" + repository + "/releases/download/";
}

bool hosted_under_releases(const std::string& url, const std::string& web_origin, const std::string& repository) {
  return url_under(url, release_download_prefix(web_origin, repository));
}

std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "";
  std::string m = u.machine;
  if (m == "x86_64" || m == "amd64") return "amd64";
  if (m == "aarch64" || m == "arm64") return "arm64";
  return "";
}

}  // namespace kavo::download
