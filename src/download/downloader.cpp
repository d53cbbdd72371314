/*
 * Fetches a URL into a partial file and moves it into place once its checksum fits.
 * Downloader::download runs one Attempt after another on the same curl handle; each takes the
 * partial file's size as its starting offset. Inside an attempt, curl calls back with header
 * lines, on_head judges the status and opens the file, and on_body hashes and writes. A callback
 * that ends the transfer records the result in `decided`, which run prefers to curl's own error
 * code. Fatal results end the download, while Retry results lead to a wait and another attempt as
 * long as any are left.
 */
#include "download/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "download/sha256.h"
#include "download/url_policy.h"
#include "host/log.h"
#include "platform/system_info.h"

namespace kavo::download {

namespace fs = std::filesystem;

std::string DownloadError::text() const {
  // Rounds to the nearest million bytes: 1499999 gives 1 and 1500000 gives 2.
  auto mb = [](uint64_t bytes) { return (bytes + 500000) / 1000000; };
  switch (kind) {
    case Kind::Cancelled:
      return "The download was cancelled.";
    case Kind::NoSpace:
      return fmt::format("Not enough free disk space: {} MB needed, {} MB available.", mb(needed), mb(available));
    case Kind::Corrupt:
      return fmt::format(
          "The downloaded file is corrupted (expected checksum {}, got {}). It was deleted; please try again.",
          expected, got);
    case Kind::Http:
      return fmt::format("The server answered with HTTP {}.", status);
    case Kind::Other:
      return "Download failed: " + message;
  }
  return "Download failed: " + message;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<uint64_t> parse_u64(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  // The largest 64-bit value has 20 digits, so longer input is refused outright, leading zeros
  // included.
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161 a further digit 5 still
    // fits, giving the maximum, while a 6 lowers the bound by one and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return ch == '\t' || (ch >= 0x20 && ch < 0x7f); });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s;
}

// How one attempt ended.
struct Outcome {
  // Success means the file is in place, Fatal carries the error for the caller, and Retry carries
  // a reason that is logged and returned only if no attempt is left.
  enum class Kind { Success, Fatal, Retry } kind = Kind::Success;
  DownloadError error;
  std::string reason;
  static Outcome fatal(DownloadError e) { return {Kind::Fatal, std::move(e), {}}; }
  static Outcome retry(std::string r) { return {Kind::Retry, {}, std::move(r)}; }
};

DownloadError file_error(const char* context, int err) {
  // The partial file is left on disk in this case, which is what makes the promise of continuing
  // true.
  if (err == ENOSPC || err == EDQUOT)
    return DownloadError::other(
        "The disk is full. Free some space and try again; the download continues where it stopped.");
  return DownloadError::other(fmt::format("{}: {}", context, std::strerror(err)));
}

void init_curl_once() {
  static std::once_flag once;
  // Global setup must not run in two threads at once, so concurrent create() calls go through one
  // flag.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr size_t kBodyChunk = 262144;
constexpr size_t kHashBlock = 262144;

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view header) {
  std::string_view s = trim(header);
  if (!s.starts_with("bytes")) return std::nullopt;
  s = trim(s.substr(5));
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange r;
  r.total = parse_u64(trim(s.substr(slash + 1)), true);
  std::string_view range = trim(s.substr(0, slash));
  if (range == "*") {
    r.unsatisfied = true;
    return r;
  }
  auto dash = range.find('-');
  auto start = parse_u64(trim(range.substr(0, dash)), false);
  if (!start) return std::nullopt;
  r.start = *start;
  return r;
}

tl::expected<void, DownloadError> finish_download(const fs::path& destination, const fs::path& partial,
                                                  const std::optional<std::string>& expected,
                                                  const std::string& computed, uint64_t received,
                                                  const ProgressFn& progress) {
  // The comparison is plain text, so `expected` must already be trimmed and in lower case, as
  // download() prepares it.
  if (expected && *expected != computed) {
    std::error_code ec;
    fs::remove(partial, ec);
    return tl::unexpected(DownloadError::corrupt(*expected, computed));
  }
  std::error_code ec;
  // The partial file lies in the destination's own folder, so this is a rename within one
  // directory and no half-written file appears under the final name.
  fs::rename(partial, destination, ec);
  if (ec) return tl::unexpected(DownloadError::other("rename: " + ec.message()));
  if (progress) progress(received, received);
  return {};
}

struct Downloader::Impl {
  DownloaderOptions options;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

// One GET and what its callbacks learn; lives for one attempt.
struct Attempt {
  CURL* curl;
  const DownloaderOptions& options;
  const fs::path& destination;
  const fs::path& partial;
  const std::optional<std::string>& expected;
  const ProgressFn& progress;
  const std::atomic<bool>& cancel;
  // Offset the request resumes from, equal to the partial file's size. on_head sets it to 0 when
  // the server sends the whole file after all.
  uint64_t existing;

  // Names in lower case, values trimmed, for the current response only; a repeated name keeps its
  // last value.
  std::map<std::string, std::string> headers;
  bool head_done = false;
  std::optional<Outcome> decided;  // set by a callback that stopped the transfer
  int fd = -1;
  BackgroundSha256 sha;
  // Counts from the start of the file, resumed bytes included, so that it compares directly with
  // `total`, which is the size of the whole file.
  uint64_t received = 0;
  std::optional<uint64_t> total;

  ~Attempt() { close_file(); }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // The name must be given in lower case. A value with control or non-ASCII bytes counts as
  // absent.
  std::optional<std::string> header(const char* name) const {
    auto it = headers.find(name);
    if (it == headers.end() || !visible_ascii(it->second)) return std::nullopt;
    return it->second;
  }

  // With the file gone, the next attempt finds no size and starts from byte 0.
  void drop_partial() {
    close_file();
    std::error_code ec;
    fs::remove(partial, ec);
  }

  // Called once the final response head is in; false stops the transfer.
  bool on_head() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim response is not the answer yet. head_done stays false, so the next status line
    // clears the headers and the real head is judged.
    if (status >= 100 && status < 200) return true;
    if (status >= 300 && status < 400 && headers.contains("location")) {  // followed by the client
      char* here = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &here);
      auto location = header("location");
      // curl follows the redirect itself, so returning true just lets it go on; the head of the
      // next response comes back here.
      if (here && location && allowed_redirect(here, *location)) return true;
      decided = Outcome::fatal(
          DownloadError::other("the server sent the download on to an address that is not secure (https)."));
      return false;
    }
    head_done = true;
    if (status == 200) {
      if (existing > 0) {
        log::get("kavo::download")->info("server ignored the Range request; restarting the download");
        // The body now starts at byte 0. Zeroing the offset makes begin_body truncate the partial
        // file instead of appending a second copy to it.
        existing = 0;
      }
      if (auto len = header("content-length")) total = parse_u64(trim(*len), false);
    } else if (status == 206) {
      auto cr = header("content-range");
      auto parsed = cr ? parse_content_range(*cr) : std::nullopt;
      // Appending is right only if the range begins exactly where the partial file ends. Any other
      // start would leave a gap or an overlap, so the file is dropped.
      if (!parsed || parsed->unsatisfied || parsed->start != existing) {
        drop_partial();
        decided = Outcome::retry("server sent an unexpected byte range");
        return false;
      }
      total = parsed->total;
      if (!total)
        if (auto len = header("content-length"))
          if (auto n = parse_u64(trim(*len), false)) total = existing + *n;
    } else if (status == 416) {
      auto cr = header("content-range");
      auto parsed = cr ? parse_content_range(*cr) : std::nullopt;
      // A range starting at the file's end cannot be satisfied, so a matching total means that the
      // partial file is already complete. It is hashed from disk and finished without a body;
      // false then stops the transfer although the outcome is a success.
      if (parsed && parsed->total && *parsed->total == existing) {
        auto digest = sha256_file(partial);
        if (!digest)
          decided = Outcome::fatal(DownloadError::other(digest.error()));
        else if (auto done = finish_download(destination, partial, expected, *digest, existing, progress); !done)
          decided = Outcome::fatal(done.error());
        else
          decided = Outcome{};
        return false;
      }
      drop_partial();
      decided = Outcome::retry("stale partial file discarded");
      return false;
    } else if (status == 429 || (status >= 500 && status <= 599)) {
      // The partial file is kept, so the next attempt resumes from it.
      decided = Outcome::retry(fmt::format("HTTP {}", status));
      return false;
    } else {
      decided = Outcome::fatal(DownloadError::http(static_cast<uint16_t>(status)));
      return false;
    }
    return begin_body();
  }

  // Runs after the head is accepted and before the first body byte: checks space, brings the hash
  // up to date and opens the file. It depends on `existing` and `total` being final.
  bool begin_body() {
    if (total) {
      uint64_t rest = *total > existing ? *total - existing : 0;
      // Asks for a tenth more than is still to come: with 1000 MB in total and 400 MB on disk, 600
      // MB remain and 660 MB must be free. An unknown total or unmeasurable volume skips the
      // check.
      uint64_t needed = rest + rest / 10;
      fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
      auto query = options.free_space ? options.free_space : platform::volume_free_bytes;
      if (auto available = query(folder); available && *available < needed) {
        decided = Outcome::fatal(DownloadError::no_space(needed, *available));
        return false;
      }
    }
    // The checksum covers the whole file, so the bytes from earlier attempts go through the hash
    // before any new ones.
    if (existing > 0) {
      int rfd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
      if (rfd < 0) return fail_file("reopen partial file", errno);
      std::vector<char> buf(kHashBlock);
      while (true) {
        ssize_t n = ::read(rfd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // Saved first, because close may overwrite errno.
          int err = errno;
          ::close(rfd);
          return fail_file("read partial file", err);
        }
        if (n == 0) break;
        sha.update(buf.data(), static_cast<size_t>(n));
      }
      ::close(rfd);
      fd = ::open(partial.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return fail_file("append to partial file", errno);
    } else {
      fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return fail_file("create partial file", errno);
    }
    received = existing;
    if (progress) progress(existing, total);
    return true;
  }

  bool fail_file(const char* context, int err) {
    close_file();
    decided = Outcome::fatal(file_error(context, err));
    return false;
  }

  size_t on_body(const char* data, size_t size) {
    // Returning less than `size` makes curl abort the transfer; the other zero returns here rely
    // on that too.
    if (!head_done || fd < 0) return 0;
    if (cancel.load()) {
      decided = Outcome::fatal(DownloadError::cancelled());
      return 0;
    }
    sha.update(data, size);
    // write may take only part of the data, so the loop moves on by what was accepted: 16384 bytes
    // of which 10000 were taken leave 6384 for the next round.
    for (size_t off = 0; off < size;) {
      ssize_t w = ::write(fd, data + off, size - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        fail_file("write", errno);
        return 0;
      }
      off += static_cast<size_t>(w);
    }
    received += size;
    if (progress) progress(received, total);
    return size;
  }

  static size_t header_cb(char* data, size_t, size_t n, void* self) {
    auto* a = static_cast<Attempt*>(self);
    // Only the final response's head counts: trailers after the body must not
    // start the body again.
    if (a->head_done) return n;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      a->headers.clear();
      return n;
    }
    // The empty line ends a response head, so all its headers are stored by the time on_head looks
    // at them.
    if (trim(line).empty()) return a->on_head() ? n : 0;
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      a->headers[lower(std::string(trim(line.substr(0, colon))))] = std::string(trim(line.substr(colon + 1)));
    return n;
  }

  static size_t write_cb(char* data, size_t, size_t n, void* self) {
    return static_cast<Attempt*>(self)->on_body(data, n);
  }

  // Also called while the connection is silent, so a cancel is seen at once.
  static int xfer_cb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* a = static_cast<Attempt*>(self);
    if (!a->cancel.load()) return 0;
    // An outcome already recorded by another callback is kept.
    if (!a->decided) a->decided = Outcome::fatal(DownloadError::cancelled());
    return 1;
  }

  Outcome run(const std::string& url) {
    // Clears the options of the previous attempt, such as its range, while the handle keeps its
    // live connections for reuse.
    curl_easy_reset(curl);
    std::string range = fmt::format("bytes={}-", existing);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(url));
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Keeps curl from using signals for timeouts, which is unsuitable when several threads run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBodyChunk));
    // curl adds the unit itself, so the six characters of "bytes=" are skipped: an offset of 500
    // is passed as "500-".
    if (existing > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str() + 6);
    if (options.tunnel_proxy) {
      curl_easy_setopt(curl, CURLOPT_PROXY, options.tunnel_proxy->c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::header_cb);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Attempt::write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Attempt::xfer_cb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Without this curl would not call xfer_cb, and a cancel during silence would go unseen.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(curl);
    // Must come before any look at `rc`: a transfer stopped by a callback shows up in curl as a
    // mere write or abort error.
    if (decided) return *decided;
    std::string client_text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (!head_done) {
      close_file();
      return Outcome::retry(rc == CURLE_OK ? std::string("no response") : client_text);
    }
    // A write error can surface as late as close, so its result is checked before the file is
    // verified and renamed.
    if (fd >= 0 && ::close(fd) != 0) {
      fd = -1;
      return Outcome::fatal(file_error("flush", errno));
    }
    fd = -1;
    // curl may report success although the file is short, for instance when a partial answer
    // covers less than the rest. Having 700 of 1000 bytes leads to a retry that resumes at 700.
    if (total && received < *total && (rc == CURLE_OK || rc == CURLE_PARTIAL_FILE))
      return Outcome::retry(fmt::format("connection closed early ({} of {} bytes)", received, *total));
    if (rc != CURLE_OK) return Outcome::retry("connection interrupted: " + client_text);
    auto done = finish_download(destination, partial, expected, sha.hex(), received, progress);
    if (!done) return Outcome::fatal(done.error());
    return Outcome{};
  }
};

}  // namespace

Downloader::Downloader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Downloader::Downloader(Downloader&&) noexcept = default;
Downloader& Downloader::operator=(Downloader&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Downloader::~Downloader() = default;

tl::expected<Downloader, DownloadError> Downloader::create(DownloaderOptions options) {
  init_curl_once();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->curl = curl_easy_init();
  if (!impl->curl) return tl::unexpected(DownloadError::other("the HTTP client could not be initialised"));
  return Downloader(std::move(impl));
}

// Every call uses the one curl handle, so calls on the same Downloader must not overlap, and a
// moved-from object must not be used.
tl::expected<void, DownloadError> Downloader::download(const std::string& url, const fs::path& destination,
                                                       std::optional<std::string> sha256, const ProgressFn& progress,
                                                       const std::atomic<bool>& cancel) {
  if (!allowed_origin(url))
    return tl::unexpected(DownloadError::other(fmt::format("{} is not a secure (https) address.", url)));
  std::optional<std::string> expected;
  if (sha256) expected = lower(std::string(trim(*sha256)));
  const DownloaderOptions& options = impl_->options;

  fs::path folder = destination.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
      return tl::unexpected(DownloadError::other(fmt::format("cannot create {}: {}", folder.string(), ec.message())));
  }
  std::error_code ec;
  if (fs::exists(destination, ec)) {
    auto digest = sha256_file(destination);
    // Only a matching checksum lets an existing file stand. Without an expected checksum it is
    // removed and fetched again.
    if (expected && digest && *digest == *expected) {
      uint64_t size = fs::file_size(destination, ec);
      if (progress) progress(size, size);
      return {};
    }
    fs::remove(destination, ec);
  }
  fs::path partial = destination;
  partial += ".part";
  // One attempt more than there are delays: the default of two delays gives three attempts.
  const size_t attempts = options.retry_delays.size() + 1;
  std::string last_reason;
  for (size_t attempt = 1; attempt <= attempts; ++attempt) {
    if (cancel.load()) return tl::unexpected(DownloadError::cancelled());
    uint64_t existing = 0;
    // A missing partial file sets `ec`, which leaves the offset at 0.
    if (auto size = fs::file_size(partial, ec); !ec) existing = size;
    Attempt a{impl_->curl, options, destination, partial, expected, progress, cancel, existing};
    Outcome outcome = a.run(url);
    if (outcome.kind == Outcome::Kind::Success) return {};
    if (outcome.kind == Outcome::Kind::Fatal) return tl::unexpected(outcome.error);
    log::get("kavo::download")->warn("download attempt {}/{} failed: {}", attempt, attempts, outcome.reason);
    last_reason = outcome.reason;
    if (attempt < attempts) {
      auto until = std::chrono::steady_clock::now() + options.retry_delays[attempt - 1];
      // Sleeps in slices of at most 50 ms so that a cancel is noticed soon; the check at the top
      // of the loop then reports it.
      while (!cancel.load() && std::chrono::steady_clock::now() < until) {
        auto left = until - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
      }
    }
  }
  return tl::unexpected(DownloadError::other(last_reason));
}

}  // namespace kavo::download
