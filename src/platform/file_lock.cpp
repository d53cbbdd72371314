/*
 * Ties a flock lock to one owned descriptor, which is stored only once the lock is granted. Moving
 * hands the descriptor on and empties the source, so it is closed once.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavo::platform {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void FileLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing drops the flock
    fd_ = -1;
  }
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& path, Kind kind, std::string& error) {
  // A lock already held is given up first, so after any result but Granted this object holds
  // nothing.
  release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return Result::OpenFailed;
  }
  int op = (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    // Saved because close may change errno.
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Result::Busy;
    error = std::strerror(e);
    return Result::Failed;
  }
  fd_ = fd;
  return Result::Granted;
}

FileLock::Result FileLock::probe(const std::filesystem::path& path, Kind kind, std::string& error) {
  // The destructor drops the lock on return. flock belongs to the open file, so a lock held
  // through another FileLock of this process also answers Busy.
  FileLock lock;
  return lock.try_lock(path, kind, error);
}

}  // namespace kavo::platform
