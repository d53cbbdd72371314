/*
 * Computes SHA-256 digests in three ways: piece by piece, on a background thread, and over a whole
 * file. The background form collects bytes into batches and passes them through a bounded queue to
 * one worker, which feeds an ordinary Sha256. Calling hex() finishes a hasher, so every update
 * must come before it.
 */
#include "download/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo::download {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

std::string Sha256::hex() {
  // The buffer fits OpenSSL's largest digest; SHA-256 fills 32 bytes, hence 64 digits. Each byte
  // gives its high half first, so 0xAF becomes "af".
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &len);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

struct BackgroundSha256::Impl {
  // Bytes are handed over in batches of about 1 MiB, at most 8 batches ahead.
  static constexpr size_t kBatch = 1 << 20;
  // Bounds the memory in use when hashing is slower than the producer.
  static constexpr size_t kMaxQueued = 8;
  std::string batch;
  Sha256 sha;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closing = false;
  std::thread worker;

  void run() {
    while (true) {
      std::string chunk;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return closing || !queue.empty(); });
        // Reached with an empty queue only when closing, so the worker drains everything queued
        // before it ends.
        if (queue.empty()) return;
        chunk = std::move(queue.front());
        queue.pop_front();
      }
      cv.notify_all();
      // Hashing happens outside the lock so the producer can go on queueing. Only the worker
      // touches sha until it is joined.
      sha.update(chunk.data(), chunk.size());
    }
  }
  void hand_over() {
    if (batch.empty()) return;
    std::unique_lock lock(mutex);
    // This wait is where update() blocks: with 8 batches queued, it resumes once the worker takes
    // one.
    cv.wait(lock, [&] { return queue.size() < kMaxQueued; });
    queue.push_back(std::exchange(batch, std::string()));
    lock.unlock();
    cv.notify_all();
    batch.reserve(kBatch);
  }
  // Order matters: the partial last batch is queued before closing is set, or the worker could
  // leave without it. A second call finds no batch and no joinable thread, so the destructor may
  // follow hex().
  void close() {
    hand_over();
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    cv.notify_all();
    if (worker.joinable()) worker.join();
  }
};

BackgroundSha256::BackgroundSha256() : impl_(std::make_unique<Impl>()) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

// The worker uses a raw pointer to Impl, so it must be joined before impl_ is destroyed.
BackgroundSha256::~BackgroundSha256() { impl_->close(); }

void BackgroundSha256::update(const void* data, size_t size) {
  impl_->batch.append(static_cast<const char*>(data), size);
  if (impl_->batch.size() >= Impl::kBatch) impl_->hand_over();
}

std::string BackgroundSha256::hex() {
  impl_->close();
  return impl_->sha.hex();
}

tl::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
  Sha256 sha;
  std::vector<char> buf(262144);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is saved before close(), which may change errno.
      std::string err = std::strerror(errno);
      ::close(fd);
      return tl::unexpected(err);
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return sha.hex();
}

}  // namespace kavo::download
