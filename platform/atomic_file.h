// Writing a file whole or not at all: the bytes go to a fresh temporary file in the target's
// folder, which replaces the target only after every write, the flush to disk and the close have
// succeeded. A failed write leaves an earlier file at the target untouched.
#ifndef FENNRICK_PLATFORM_ATOMIC_FILE_H_
#define FENNRICK_PLATFORM_ATOMIC_FILE_H_

#include <cstddef>
#include <string>

namespace fennrick {

// One replacement of the file at a UTF-8 path. Use: Open, any number of Write calls, Commit.
// The temporary file is removed on every path that does not end in a successful Commit, the
// destructor included. The replacement takes the process umask's permissions (like a newly
// created file) and, for a symbolic link at the target, replaces the link itself.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file. False when it cannot be created (a missing folder, no
  // permission): the target could not have been created either.
  bool Open();
  // Appends the bytes. False on a write error, and every later Write and Commit fails as well.
  bool Write(const void* data, size_t size);
  // Flushes the file to disk, closes it and renames it over the target. False when any step
  // failed, a write before included; the target is then untouched.
  bool Commit();

  const std::string& path() const { return path_; }

 private:
  void Discard();

  std::string path_;
  std::string temporaryPath_;
  int fd_ = -1;
  bool failed_ = false;
};

enum class AtomicWriteResult {
  kOk,
  kCreateFailed,  // Open failed: nothing was written
  kWriteFailed,   // a later step failed: the target is untouched
};

// Open, Write and Commit of `size` bytes at `data` in one call, telling which kind of step
// failed so that callers can keep their own messages.
AtomicWriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_ATOMIC_FILE_H_
