#pragma once
// Advisory whole-file locks (flock) on files opened close-on-exec, so that
// child processes never inherit them.
#include <filesystem>
#include <string>

namespace kavo::platform {

class FileLock {
 public:
  enum class Result { Granted, Busy, OpenFailed, Failed };
  enum class Kind { Exclusive, Shared };

  FileLock() = default;
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // Opens (creating) `path` and tries the lock without waiting. On Granted the
  // lock is held until release() or destruction. `error` gets the system's text.
  Result try_lock(const std::filesystem::path& path, Kind kind, std::string& error);
  bool held() const { return fd_ >= 0; }
  void release();

  // Momentary probe: is another process holding a lock that refuses `kind`?
  // Busy when held elsewhere; Granted when free (the probe lock is dropped again).
  static Result probe(const std::filesystem::path& path, Kind kind, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace kavo::platform
