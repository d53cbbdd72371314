#pragma once
// The pages' HTTP fetch: requests made natively on their behalf, streamed back
// chunk by chunk, cancellable. The scope check happens before create().
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kavo::host {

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

  // `owner` names the page that made the request (see cancel_owner).
  uint64_t create(Request request, std::string owner = {});
  // Starts the transfer and waits for the response head. Blocking.
  tl::expected<Head, std::string> send(uint64_t id);
  // The next piece of the body; {"" , done} at its end. Blocking.
  tl::expected<Chunk, std::string> read_body(uint64_t id);
  // Aborts the transfer; pending and later waits fail. Unknown ids are ignored.
  void cancel(uint64_t id);
  // Cancels every request of one page (it reloaded or went away).
  void cancel_owner(const std::string& owner);

  struct Transfer;  // shared with the transfer thread

 private:
  std::shared_ptr<Transfer> find(uint64_t id);
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kavo::host
