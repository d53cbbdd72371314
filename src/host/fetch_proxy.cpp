/*
 * Carries HTTP requests over libcurl, one detached thread per transfer, and hands the answer back
 * piece by piece. A request goes through create, optional add_body calls, send for the head, then
 * read_body until its end, or cancel at any point. The caller's methods and the thread share a
 * Transfer through its mutex and condition variable. Where both locks are held, the table's mutex_
 * is taken before a Transfer's mutex; the reverse order could deadlock.
 */
#include "host/fetch_proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "host/log.h"

namespace kavo::host {

// State shared by the table, the waiting callers and the transfer thread. Shared ownership keeps
// it alive after its table entry is erased, until the last of them lets go.
struct FetchProxy::Transfer {
  Request request;
  std::string owner;
  std::mutex mutex;
  std::condition_variable cv;
  // Once set, add_body refuses more data, so the thread can send the body without holding the
  // lock.
  bool started = false;
  bool head_ready = false;
  bool finished = false;
  std::string error;  // set when the transfer failed
  Head head;
  std::deque<std::string> chunks;
  size_t queued = 0;    // bytes in `chunks`
  size_t received = 0;  // bytes of the body so far
  size_t held = 0;      // of kFetchHeldBodyBytes: the request body's room until it is sent
  // Atomic because on_progress reads it without the mutex.
  std::atomic<bool> cancelled{false};
};

namespace {
constexpr const char* kCancelled = "The request was cancelled.";

// libcurl passes one header line per call. "HTTP/1.1 200 OK" gives status 200 and text "OK"; a
// status line without a second space leaves the text empty.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<FetchProxy::Transfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(t->mutex);
  if (line.starts_with("HTTP/")) {  // a new response (after 1xx or a redirect)
    t->head.headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    t->head.status_text = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    t->head.status = sp1 == std::string::npos ? 0 : std::strtol(line.c_str() + sp1 + 1, nullptr, 10);
  } else if (line.empty()) {
    // The blank line ends a head, but an interim 1xx response is followed by the real one, so
    // waiters are woken only from 200 up.
    if (t->head.status >= 200) {
      t->head_ready = true;
      t->cv.notify_all();
    }
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    // For a value of blanks alone the search finds nothing and the erase empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    t->head.headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

// Queues a piece for read_body. Returning a count other than the one received makes libcurl abort,
// which is how cancellation and the size limit stop the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<FetchProxy::Transfer*>(user);
  size_t bytes = size * n;
  std::unique_lock lock(t->mutex);
  if (t->cancelled) return 0;
  t->head_ready = true;
  t->received += bytes;
  if (t->received > kFetchAnswerBytes) {
    t->error = kFetchAnswerTooLarge;
    log::get("kavo::host")->warn("fetch of {}: {}", t->request.url, kFetchAnswerTooLarge);
    return 0;
  }
  t->chunks.emplace_back(data, bytes);
  // The piece is queued before the wait below, so `queued` can exceed its limit by up to one
  // piece.
  t->queued += bytes;
  t->cv.notify_all();
  // Back-pressure: the socket is not read while the page has not taken what came.
  t->cv.wait(lock, [&] { return t->queued < kFetchQueuedBytes || t->cancelled; });
  return t->cancelled ? 0 : bytes;
}

// A non-zero result aborts the transfer. libcurl also calls this while no data arrives, so a
// cancel takes effect even when the server is silent.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<FetchProxy::Transfer*>(user)->cancelled ? 1 : 0;
}

// Takes the pointer by value so the detached thread keeps the Transfer alive, even past the proxy
// itself.
void run_transfer(std::shared_ptr<FetchProxy::Transfer> t) {  // NOLINT(performance-unnecessary-value-param)
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  CURLcode rc = CURLE_FAILED_INIT;
  if (curl) {
    for (const auto& [k, v] : t->request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // An empty "Expect:" removes the header libcurl may add to larger uploads, which would make it
    // wait for a 100 response before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, t->request.url.c_str());
    // Sets the method text explicitly, since the body options below would otherwise turn the
    // request into a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, t->request.method.c_str());
    // Without this libcurl would wait for a body that a HEAD answer does not have.
    if (t->request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!t->request.body.empty() || t->request.method == "POST" || t->request.method == "PUT") {
      // libcurl does not copy this data, so the body must stay unchanged until perform returns.
      // The explicit size permits zero bytes within the body and an empty POST.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t->request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Only the scope's scheme, and no redirects: a redirect must not lead out of the scope.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // the scope is this machine; never go through a proxy
    // Keeps libcurl from using signals for timeouts, which do not work well in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, t.get());
    // Progress callbacks are off by default; without this on_progress would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t.get());
    rc = curl_easy_perform(curl);
  }
  std::lock_guard lock(t->mutex);
  std::string().swap(t->request.body);  // sent: no longer held
  t->held = 0;
  // The order matters: a callback that stops the transfer also makes `rc` an error, so the
  // specific reason is checked before libcurl's general text.
  if (t->cancelled) {
    t->error = kCancelled;
  } else if (!t->error.empty()) {
    // the body callback stopped the transfer and said why
  } else if (rc != CURLE_OK) {
    t->error = curl_easy_strerror(rc);
  } else {
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) t->head.url = effective;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code) t->head.status = code;
    // Covers answers for which no callback announced the head, so send can still return it.
    t->head_ready = true;
  }
  t->finished = true;
  t->cv.notify_all();
  curl_slist_free_all(headers);
  if (curl) curl_easy_cleanup(curl);
}
}  // namespace

// Global set-up is done here, before transfer threads exist, rather than left to the first
// curl_easy_init on one of them.
FetchProxy::FetchProxy() { curl_global_init(CURL_GLOBAL_DEFAULT); }
// Does not join the threads; it flags each transfer and wakes it in case it is waiting for queue
// space.
FetchProxy::~FetchProxy() {
  std::lock_guard lock(mutex_);
  for (auto& [id, t] : transfers_) {
    std::lock_guard tl(t->mutex);
    t->cancelled = true;
    t->cv.notify_all();
  }
}

// Sums the body room in use. The caller must hold mutex_. `except` is left out so that add_body
// can count its own request anew.
size_t FetchProxy::held_bytes(const Transfer* except) const {
  size_t held = 0;
  for (const auto& [id, t] : transfers_) {
    if (t.get() == except) continue;
    std::lock_guard g(t->mutex);
    held += t->held;
  }
  return held;
}

tl::expected<uint64_t, std::string> FetchProxy::create(Request request, std::string owner, size_t body_bytes) {
  std::lock_guard lock(mutex_);
  if (transfers_.size() >= kFetchOpenRequests) return tl::unexpected(std::string(kFetchTooManyOpen));
  // `body_bytes` is the announced total, so room for pieces still to come is claimed now; an
  // announcement below the size already present is ignored.
  size_t wanted = std::max(request.body.size(), body_bytes);
  // Subtracting avoids overflow in a sum with a huge announced size. The total held stays within
  // the limit, so the difference does not wrap.
  if (wanted > kFetchHeldBodyBytes - held_bytes(nullptr)) return tl::unexpected(std::string(kFetchBodiesTooLarge));
  auto t = std::make_shared<Transfer>();
  t->request = std::move(request);
  t->request.body.reserve(wanted);  // the pieces land in place, with no copy as it grows
  t->held = wanted;
  t->owner = std::move(owner);
  t->head.url = t->request.url;
  uint64_t id = next_id_++;
  transfers_.emplace(id, std::move(t));
  return id;
}

tl::expected<void, std::string> FetchProxy::add_body(uint64_t id, std::string_view piece) {
  std::lock_guard lock(mutex_);
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return tl::unexpected(std::string("unknown request"));
  std::shared_ptr<Transfer> t = it->second;
  // Computed before this Transfer is locked, so no two Transfer mutexes are held at once.
  size_t others = held_bytes(t.get());
  std::lock_guard g(t->mutex);
  if (t->started) return tl::unexpected(std::string("The request was already sent."));
  size_t wanted = t->request.body.size() + piece.size();
  if (wanted > kFetchHeldBodyBytes - others) {
    // A body over the limit drops the whole request; later calls with this id get "unknown
    // request".
    t->cancelled = true;
    transfers_.erase(it);
    return tl::unexpected(std::string(kFetchBodiesTooLarge));
  }
  // With 100 bytes announced, a first piece of 40 leaves `held` at 100; pieces adding up to 120
  // raise it to 120.
  t->held = std::max(t->held, wanted);
  t->request.body.append(piece);
  return {};
}

std::shared_ptr<FetchProxy::Transfer> FetchProxy::find(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = transfers_.find(id);
  return it == transfers_.end() ? nullptr : it->second;
}

// Starts the transfer on the first call and blocks until the head arrives or the transfer ends; a
// repeated call waits for the same transfer. On success the entry stays in the table and counts as
// open until read_body reaches the end or cancel removes it.
tl::expected<FetchProxy::Head, std::string> FetchProxy::send(uint64_t id) {
  auto t = find(id);
  if (!t) return tl::unexpected(std::string("unknown request"));
  std::unique_lock lock(t->mutex);
  if (!t->started) {
    t->started = true;
    std::thread(run_transfer, t).detach();
  }
  t->cv.wait(lock, [&] { return t->head_ready || t->finished || t->cancelled; });
  if (t->cancelled) return tl::unexpected(std::string(kCancelled));
  if (!t->head_ready) {
    std::string error = t->error;
    // Released first because mutex_ must not be taken while a Transfer is locked.
    lock.unlock();
    std::lock_guard g(mutex_);
    transfers_.erase(id);
    return tl::unexpected(error);
  }
  return t->head;
}

// Blocks until data, the end or a cancel. Queued data is handed out before a failure is reported,
// so a transfer that breaks midway yields its pieces first and the error afterwards.
tl::expected<FetchProxy::Chunk, std::string> FetchProxy::read_body(uint64_t id) {
  auto t = find(id);
  if (!t) return tl::unexpected(std::string("unknown request"));
  std::unique_lock lock(t->mutex);
  t->cv.wait(lock, [&] { return !t->chunks.empty() || t->finished || t->cancelled; });
  if (t->cancelled) return tl::unexpected(std::string(kCancelled));
  if (!t->chunks.empty()) {
    Chunk c{std::move(t->chunks.front()), false};
    t->chunks.pop_front();
    // Joins small pieces to save calls: with a limit of 100, pieces of 60, 30 and 20 give 90 now
    // and 20 next. The first piece is taken whatever its size.
    while (!t->chunks.empty() && c.data.size() + t->chunks.front().size() <= kFetchQueuedBytes) {
      c.data += t->chunks.front();
      t->chunks.pop_front();
    }
    t->queued -= c.data.size();
    t->cv.notify_all();  // the transfer may read on
    return c;
  }
  // The queue is empty and the transfer finished, so this is the last answer; the entry goes, and
  // another read gets "unknown request".
  std::string error = t->error;
  lock.unlock();
  {
    std::lock_guard g(mutex_);
    transfers_.erase(id);
  }
  if (!error.empty()) return tl::unexpected(error);
  return Chunk{"", true};
}

void FetchProxy::cancel_owner(const std::string& owner) {
  // Ids are collected first because cancel locks mutex_ itself and erases from the map being
  // walked.
  std::vector<uint64_t> ids;
  {
    std::lock_guard g(mutex_);
    for (const auto& [id, t] : transfers_)
      if (t->owner == owner) ids.push_back(id);
  }
  for (uint64_t id : ids) cancel(id);
}

void FetchProxy::cancel(uint64_t id) {
  auto t = find(id);
  if (!t) return;
  {
    std::lock_guard lock(t->mutex);
    // Set under the mutex so a waiter cannot miss the change between testing its condition and
    // going to sleep.
    t->cancelled = true;
    t->cv.notify_all();
  }
  std::lock_guard g(mutex_);
  transfers_.erase(id);
}

}  // namespace kavo::host
