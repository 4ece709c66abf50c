#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace fennrick {

namespace {

// Attempts at finding a temporary name nobody else holds.
constexpr int kTemporaryNameAttempts = 100;

// The target's folder, with its trailing '/', or "" for a bare file name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open() {
  if (fd_ >= 0 || !temporaryPath_.empty() || path_.empty()) return false;
  // A short hidden name in the same folder: same file system for the rename, and no limit on
  // name length is reached that the target's own name does not reach.
  const std::string folder = FolderOf(path_);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string candidate = folder + ".fennrick-" + std::to_string(getpid()) + "-" +
                            std::to_string(attempt) + ".tmp";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporaryPath_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  // EINVAL: the file system cannot sync this file; the data still reached it.
  bool ok = fsync(fd_) == 0 || errno == EINVAL;
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temporaryPath_.c_str(), path_.c_str()) == 0) {
    temporaryPath_.clear();
    return true;
  }
  failed_ = true;
  Discard();
  return false;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}

AtomicWriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  AtomicFileWriter writer(path);
  if (!writer.Open()) return AtomicWriteResult::kCreateFailed;
  if (!writer.Write(data, size) || !writer.Commit()) return AtomicWriteResult::kWriteFailed;
  return AtomicWriteResult::kOk;
}

}  // namespace fennrick
