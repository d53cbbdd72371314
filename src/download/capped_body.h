#pragma once
// An answer read into memory through libcurl up to a limit: past it the
// transfer stops and `over` says so, so a server that sends without end cannot
// grow the app with it.
#include <cstddef>
#include <string>

namespace kavo::download {

struct CappedBody {
  size_t limit;
  std::string text;
  bool over = false;  // more than `limit` bytes arrived

  // libcurl's write callback; `self` is the CappedBody.
  static size_t append(char* data, size_t, size_t n, void* self) {
    auto* body = static_cast<CappedBody*>(self);
    if (body->text.size() + n > body->limit) {
      body->over = true;
      return 0;  // stops the transfer
    }
    body->text.append(data, n);
    return n;
  }
};

}  // namespace kavo::download
