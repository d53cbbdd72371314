#pragma once
// SHA-256 through OpenSSL's digest interface.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::download {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// SHA-256 computed on a thread of its own, so hashing overlaps with the
// network and the disk. update() copies the bytes and returns at once unless
// the hasher is far behind.
class BackgroundSha256 {
 public:
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;
  void update(const void* data, size_t size);
  // Waits for the queued bytes; the digest as 64 lower-case hex digits.
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Lower-case hex SHA-256 of a file's whole content, read in 256 KiB blocks.
// The error is the system's description.
tl::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace kavo::download
