#pragma once
// The pages' HTTP fetch: requests made natively on their behalf, streamed back
// chunk by chunk, cancellable. The scope check happens before create().
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace kavo::host {

// What a page's requests may hold in memory. Real chat answers are a few
// kilobytes and real request bodies at most tens of megabytes (a transcript
// with ten long attachments); a server or page that goes past these is broken
// or hostile, and the app must not grow with it.
// Received but not yet taken by the page: beyond it the transfer stops reading
// from the socket until the page catches up.
inline constexpr size_t kFetchQueuedBytes = 256u << 10;
// One answer's whole body.
inline constexpr size_t kFetchAnswerBytes = 32u << 20;
// The bodies of all open requests together, as announced or as held, whichever is
// larger (created and not yet finished).
inline constexpr size_t kFetchHeldBodyBytes = 256u << 20;
// Requests open at once (created and not yet read to their end or cancelled).
inline constexpr size_t kFetchOpenRequests = 64;

inline constexpr const char* kFetchAnswerTooLarge =
    "The language model's answer grew past 32 MiB, far beyond any real answer, so Kavo stopped reading it.";
inline constexpr const char* kFetchBodiesTooLarge =
    "Too much request data is waiting to be sent (over 256 MiB), so this request was refused.";
inline constexpr const char* kFetchTooManyOpen =
    "Too many requests are open at once (64), so this request was refused.";

class FetchProxy {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
  };
  struct Head {
    long status = 0;
    std::string status_text;
    std::string url;
    Headers headers;
  };
  struct Chunk {
    std::string data;
    bool done = false;
  };

  FetchProxy();
  ~FetchProxy();

  // `owner` names the page that made the request (see cancel_owner). `body_bytes`
  // announces a body of at least that many bytes that follows in pieces (add_body):
  // that share of kFetchHeldBodyBytes is taken now, before any of it crosses over.
  // Refused beyond kFetchOpenRequests or kFetchHeldBodyBytes.
  tl::expected<uint64_t, std::string> create(Request request, std::string owner = {}, size_t body_bytes = 0);
  // Appends a piece to the body of a request not sent yet. A body that grows past
  // its announced size takes more of kFetchHeldBodyBytes; when that is refused,
  // so is the whole request, and it ends.
  tl::expected<void, std::string> add_body(uint64_t id, std::string_view piece);
  // Starts the transfer and waits for the response head. Blocking.
  tl::expected<Head, std::string> send(uint64_t id);
  // The next piece of the body (what has arrived, up to kFetchQueuedBytes);
  // {"" , done} at its end. Blocking.
  tl::expected<Chunk, std::string> read_body(uint64_t id);
  // Aborts the transfer; pending and later waits fail. Unknown ids are ignored.
  void cancel(uint64_t id);
  // Cancels every request of one page (it reloaded or went away).
  void cancel_owner(const std::string& owner);

  struct Transfer;  // shared with the transfer thread

 private:
  std::shared_ptr<Transfer> find(uint64_t id);
  // The body bytes all open requests but `except` hold or were promised; mutex_ held.
  size_t held_bytes(const Transfer* except) const;
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kavo::host
