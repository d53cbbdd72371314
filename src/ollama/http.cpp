/*
 * Runs blocking HTTP requests over libcurl, with a fresh handle for each one. Both request kinds
 * make sure the library is initialised, apply the same base options through common(), and then
 * differ in how the body is taken: the GET collects it up to a limit, while the POST hands 2xx
 * pieces to the caller as they arrive and keeps the body of other answers as error text. During a
 * POST, curl's callbacks share one StreamState; the header callback has to settle the status
 * before the write callback can tell the two kinds of body apart.
 */
#include "ollama/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "download/capped_body.h"

namespace kavo::ollama {

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The static makes curl_global_init run once, even when threads race to the first request. Its
// result is kept, so a failed start is reported again on each later call.
CURLcode global_init() {
  static CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

// curl copies the URL and the user agent but only keeps the pointer to errbuf, so the buffer has
// to outlive the transfer.
void common(CURL* c, const HttpConfig& config, const std::string& url, char* errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, config.user_agent.c_str());
  // Keeps curl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  // Without this option curl sets no overall limit, which lets a long stream run on.
  if (config.total_timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(config.total_timeout->count()));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // the server is local; never go through a proxy
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
}

std::string describe(CURLcode rc, const char* errbuf, const std::string& url) {
  // curl leaves the buffer empty when it has no details; the general text for the code is used
  // then.
  std::string text = errbuf && errbuf[0] ? errbuf : curl_easy_strerror(rc);
  return fmt::format("error sending request for url ({}): {}", url, text);
}

}  // namespace

tl::expected<void, std::string> http_init() {
  if (CURLcode rc = global_init(); rc != CURLE_OK) return tl::unexpected(std::string(curl_easy_strerror(rc)));
  return {};
}

tl::expected<HttpAnswer, std::string> http_get(const HttpConfig& config, const std::string& url) {
  if (auto r = http_init(); !r) return tl::unexpected(r.error());
  Easy c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return tl::unexpected(std::string("the HTTP client could not be initialised"));
  char errbuf[CURL_ERROR_SIZE] = {0};
  common(c.get(), config, url, errbuf);
  HttpAnswer answer;
  download::CappedBody body{kMaxAnswerBytes};
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &download::CappedBody::append);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(c.get());
  // Tested before rc, so an oversized answer gets this explanation and not curl's own error. The
  // shift turns bytes into MiB: 8388608 >> 20 is 8.
  if (body.over)
    return tl::unexpected(
        fmt::format("the answer from ({}) grew past {} MiB, far beyond any real answer, so Kavo "
                    "stopped reading it",
                    url, kMaxAnswerBytes >> 20));
  if (rc != CURLE_OK) return tl::unexpected(describe(rc, errbuf, url));
  answer.body = std::move(body.text);
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  // Redirects are not followed, so a 3xx answer comes back to the caller as an ordinary answer
  // with its status.
  if (answer.status >= 400 && answer.status <= 599)
    return tl::unexpected(fmt::format("HTTP status {} for url ({})", answer.status, url));
  return answer;
}

namespace {
struct StreamState {
  // Borrowed from the Easy in http_post_stream, which cleans it up.
  CURL* curl;
  StreamHandlers handlers;
  StreamResult result;
  bool head = false;
  bool success = false;

  static size_t header_cb(char* data, size_t, size_t n, void* self) {
    auto* s = static_cast<StreamState*>(self);
    std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
      // A blank line ends each header block, and an interim answer such as 100 has a block of its
      // own. Skipping those below 200 leaves head false until the real answer's headers are
      // complete.
      if (status >= 200) {
        s->head = true;
        s->result.status = status;
        s->success = status >= 200 && status <= 299;
      }
    }
    return n;
  }
  static size_t write_cb(char* data, size_t, size_t n, void* self) {
    auto* s = static_cast<StreamState*>(self);
    if (!s->success) {
      // A piece that would cross the limit is dropped whole, not cut to fit. Returning 0 for a
      // non-empty piece makes curl abort the transfer.
      if (s->result.error_body.size() + n > kMaxErrorBodyBytes) {
        s->result.end = StreamEnd::Stopped;  // what arrived so far stands for the answer
        return 0;
      }
      s->result.error_body.append(data, n);
      return n;
    }
    if (s->handlers.cancel && s->handlers.cancel->load()) {
      s->result.end = StreamEnd::Cancelled;
      return 0;
    }
    if (!s->handlers.on_data(std::string_view(data, n))) {
      s->result.end = StreamEnd::Stopped;
      return 0;
    }
    return n;
  }
  // curl calls this during silent stretches too, so a cancel takes effect even when no data
  // arrives. A nonzero return aborts the transfer.
  static int xfer_cb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<StreamState*>(self);
    if (s->handlers.cancel && s->handlers.cancel->load()) {
      s->result.end = StreamEnd::Cancelled;
      return 1;
    }
    return 0;
  }
};
}  // namespace

tl::expected<StreamResult, StreamError> http_post_stream(const HttpConfig& config, const std::string& url,
                                                         const std::string& json_body, StreamHandlers handlers) {
  if (auto r = http_init(); !r) return tl::unexpected(StreamError{false, r.error()});
  Easy c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return tl::unexpected(StreamError{false, "the HTTP client could not be initialised"});
  char errbuf[CURL_ERROR_SIZE] = {0};
  common(c.get(), config, url, errbuf);
  StreamState state{c.get(), std::move(handlers)};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty value removes the header, so curl does not hold back a larger body while waiting for
  // a 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers);
  // curl does not copy the body here; json_body has to stay alive and unchanged until the transfer
  // is over.
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, json_body.c_str());
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(json_body.size()));
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, &StreamState::header_cb);
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &StreamState::write_cb);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, &StreamState::xfer_cb);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(c.get());
  curl_slist_free_all(headers);
  // A callback that stops the transfer also makes curl return an error, so the recorded end is
  // tested before rc. Otherwise a cancel would look like a broken connection.
  if (state.result.end != StreamEnd::Finished) return state.result;
  if (state.head && !state.success) return state.result;  // a broken error body reads as what arrived
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (!state.head) return tl::unexpected(StreamError{false, describe(rc, errbuf, url)});
    return tl::unexpected(StreamError{true, text});
  }
  return state.result;
}

}  // namespace kavo::ollama
