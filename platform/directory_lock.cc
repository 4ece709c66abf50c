/*
 * Takes an flock on an opened directory and keeps the descriptor for the object's life, because
 * closing it gives up the lock.
 */
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace fennrick {

DirectoryLock::~DirectoryLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

DirectoryLock::Outcome DirectoryLock::Lock(const std::string& directory) {
  descriptor_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0) {
    error_ = errno;
    return Outcome::kFailed;
  }
  int result = 0;
  // A signal can interrupt flock, so EINTR means another try.
  do {
    result = flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Outcome::kLocked;
  // Saved first, as close may change errno.
  const int error = errno;
  close(descriptor_);
  descriptor_ = -1;
  if (error == EWOULDBLOCK) return Outcome::kBusy;
  error_ = error;
  return Outcome::kFailed;
}

}  // namespace fennrick
