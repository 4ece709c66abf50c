// An exclusive, non-blocking lock on a directory itself (flock on the directory opened for
// reading), held until the owner is destroyed. It leaves no lock file behind; the system drops
// the lock when the process ends, however it ends.
#ifndef FENNRICK_PLATFORM_DIRECTORY_LOCK_H_
#define FENNRICK_PLATFORM_DIRECTORY_LOCK_H_

#include <string>

namespace fennrick {

class DirectoryLock {
 public:
  enum class Outcome {
    kLocked,  // this object holds the lock
    kBusy,    // another open description of the directory holds it
    // The directory could not be opened or locked (a file system without locks, a directory
    // that may be searched but not read); error() tells why.
    kFailed,
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Tries once, without waiting. REQUIRES: called at most once per object.
  Outcome Lock(const std::string& directory);

  // The errno of a kFailed outcome; 0 otherwise.
  int error() const { return error_; }

 private:
  int descriptor_ = -1;
  int error_ = 0;
};

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_DIRECTORY_LOCK_H_
