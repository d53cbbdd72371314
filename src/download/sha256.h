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

// Lower-case hex SHA-256 of a file's whole content, read in 256 KiB blocks.
// The error is the system's description.
tl::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace kavo::download
