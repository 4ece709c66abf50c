#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/message_text.h"

namespace fennrick {

namespace {

// Attempts at finding a temporary name nobody else holds.
constexpr int kTemporaryNameAttempts = 100;

// The piece size in which an unnamed file that cannot be linked is copied into a named one.
constexpr size_t kCopyBufferSize = 64 * 1024;

// Whether the default action of a signal ends the process, with or without a core dump: every
// signal but those that cannot be caught (SIGKILL, SIGSTOP), those ignored by default and those
// that stop or continue the process.
bool EndsProcessByDefault(int signalNumber) {
  switch (signalNumber) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

// The signals on which temporary names are removed before the process ends: every one whose
// default action ends it, the real-time signals included. The C library keeps the signals
// between the standard ones and SIGRTMIN for itself.
sigset_t CleanupSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signalNumber = 1; signalNumber < 32; ++signalNumber) {
    if (EndsProcessByDefault(signalNumber)) sigaddset(&signals, signalNumber);
  }
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    sigaddset(&signals, signalNumber);
  }
  return signals;
}

// Temporary names of this process, for the signal handler. A name is added in the same blocked
// stretch in which it is created, so none exists unlisted; it is dropped only after it is gone.
// Slots change only while the cleanup signals are blocked, so the handler never sees one half
// written. A path longer than PATH_MAX could not have been created in the first place.
struct PendingName {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
PendingName gPendingNames[8];

extern "C" void RemovePendingNamesAndReraise(int signalNumber) {
  for (const PendingName& slot : gPendingNames) {
    if (slot.used) unlink(slot.path);
  }
  struct sigaction defaultAction{};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // Delivered with its default action as soon as the handler returns.
  raise(signalNumber);
}

// Installs the handler for each cleanup signal that has its default action; a signal that the
// process ignores, or handles itself, is left alone. Checked at every new name, since the
// actions may have been changed since the last one (a forked child that resets them).
void InstallCleanupHandlers() {
  struct sigaction action{};
  action.sa_handler = RemovePendingNamesAndReraise;
  action.sa_mask = CleanupSignals();
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    if (sigismember(&action.sa_mask, signalNumber) != 1) continue;
    struct sigaction previous{};
    if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL) {
      sigaction(signalNumber, &action, nullptr);
    }
  }
}

// Holds the cleanup signals back for its lifetime, so that a name and its slot come and go
// together; a signal that arrives meanwhile is delivered when the guard ends.
class CleanupSignalBlock {
 public:
  CleanupSignalBlock() {
    const sigset_t block = CleanupSignals();
    sigprocmask(SIG_BLOCK, &block, &previous_);
  }
  ~CleanupSignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalBlock(const CleanupSignalBlock&) = delete;
  CleanupSignalBlock& operator=(const CleanupSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// REQUIRES: the cleanup signals are blocked. False when no slot is free or the path does not
// fit one; the caller then must not keep the name.
bool AddPendingName(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  for (PendingName& slot : gPendingNames) {
    if (slot.used) continue;
    InstallCleanupHandlers();
    memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used = 1;
    return true;
  }
  return false;
}

// REQUIRES: the cleanup signals are blocked.
void RemovePendingName(const std::string& path) {
  for (PendingName& slot : gPendingNames) {
    if (slot.used && path == slot.path) {
      slot.used = 0;
      return;
    }
  }
}

// The target's folder, with its trailing '/', or "" for a bare file name.
std::string FolderPrefixOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A short hidden name in the target's folder: same file system for the rename, and no limit on
// name length is reached that the target's own name does not reach.
std::string TemporaryName(const std::string& folderPrefix, int attempt) {
  return folderPrefix + ".fennrick-" + std::to_string(getpid()) + "-" + std::to_string(attempt) +
         ".tmp";
}

// The errors of an O_TMPFILE open that mean the file system or kernel has no unnamed files
// (a kernel without them takes the flag for O_DIRECTORY and refuses to open a folder for
// writing), as opposed to a folder that cannot hold a new file at all.
bool LacksUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The errors of a rename that mean the target itself cannot be replaced.
bool TargetCannotBeReplaced(int error) {
  switch (error) {
    case EISDIR:
    case ENOTDIR:
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
    case EACCES:
    case EPERM:
    case EROFS:
      return true;
    default:
      return false;
  }
}

// fsync, where EINVAL only says that the file system cannot sync this kind of file.
bool SyncToDisk(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

}  // namespace

bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SyncToDisk(fd);
  const int error = errno;
  const bool closed = close(fd) == 0;
  if (!synced) errno = error;
  return synced && closed;
}

AtomicFileWriter::AtomicFileWriter(std::string path)
    : path_(std::move(path)), folderPrefix_(FolderPrefixOf(path_)) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

AtomicWriteResult AtomicFileWriter::Open() {
  if (fd_ >= 0 || !temporaryPath_.empty() || path_.empty()) {
    return AtomicWriteResult::kCreateFailed;
  }
  // A file can never be renamed over a directory; say so before anything is written.
  struct stat status;
  if (lstat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return AtomicWriteResult::kCreateFailed;
  }
  // Readable too, so that its bytes can be copied into a named file where it cannot be linked.
  const int fd = open(Folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    fd_ = fd;
    unnamed_ = true;
    return AtomicWriteResult::kOk;
  }
  if (!LacksUnnamedFiles(errno)) return AtomicWriteResult::kCreateFailed;
  return OpenNamed();
}

// Where the file system has no unnamed files: the data lives under a temporary name from here on.
AtomicWriteResult AtomicFileWriter::OpenNamed() {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string candidate = TemporaryName(folderPrefix_, attempt);
    CleanupSignalBlock block;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return AtomicWriteResult::kCreateFailed;
    }
    if (!AddPendingName(candidate)) {
      close(fd);
      unlink(candidate.c_str());
      return AtomicWriteResult::kCreateFailed;
    }
    fd_ = fd;
    temporaryPath_ = std::move(candidate);
    return AtomicWriteResult::kOk;
  }
  return AtomicWriteResult::kCreateFailed;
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

// Gives the written unnamed file a temporary name of ours. A target cannot be replaced by
// linkat, so the name is needed for the rename that follows at once. Without /proc, linking the
// descriptor itself needs CAP_DAC_READ_SEARCH before Linux 6.10; where neither form links, the
// bytes are copied into a named temporary file, which then takes the unnamed file's place.
bool AtomicFileWriter::LinkUnnamed() {
  const std::string descriptorPath = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string candidate = TemporaryName(folderPrefix_, attempt);
    CleanupSignalBlock block;
    int linked = linkat(AT_FDCWD, descriptorPath.c_str(), AT_FDCWD, candidate.c_str(),
                        AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno != EEXIST) {
      linked = linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (linked != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (!AddPendingName(candidate)) {
      unlink(candidate.c_str());
      return false;
    }
    temporaryPath_ = std::move(candidate);
    return true;
  }
  return CopyIntoNamedFile();
}

// REQUIRES: fd_ is the written unnamed file. On success fd_ is a named temporary file holding
// the same bytes, flushed to disk; the unnamed file is closed on every path.
bool AtomicFileWriter::CopyIntoNamedFile() {
  const int unnamed = fd_;
  fd_ = -1;
  unnamed_ = false;
  bool copied = OpenNamed() == AtomicWriteResult::kOk;
  std::vector<char> buffer(copied ? kCopyBufferSize : 0);
  for (off_t offset = 0; copied;) {
    const ssize_t got = pread(unnamed, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    copied = got > 0 && Write(buffer.data(), static_cast<size_t>(got));
    offset += got;
  }
  close(unnamed);
  return copied && SyncToDisk(fd_);
}

AtomicWriteResult AtomicFileWriter::Commit() {
  if (fd_ < 0 || failed_ || !SyncToDisk(fd_) || (unnamed_ && !LinkUnnamed())) {
    failed_ = true;
    Discard();
    return AtomicWriteResult::kWriteFailed;
  }
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    failed_ = true;
    Discard();
    return AtomicWriteResult::kWriteFailed;
  }
  // Not blocked: a signal before the rename removes the name, and one after it finds the name
  // gone (it holds our process id, so nobody else makes it meanwhile).
  if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    failed_ = true;
    Discard();
    return TargetCannotBeReplaced(error) ? AtomicWriteResult::kCreateFailed
                                         : AtomicWriteResult::kWriteFailed;
  }
  ForgetTemporaryName();
  if (!SyncFolder(Folder())) {
    syncError_ = errno;
    return AtomicWriteResult::kFolderNotSynced;
  }
  return AtomicWriteResult::kOk;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    ForgetTemporaryName();
  }
}

void AtomicFileWriter::ForgetTemporaryName() {
  CleanupSignalBlock block;
  RemovePendingName(temporaryPath_);
  temporaryPath_.clear();
}

AtomicWriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size,
                                      int* syncError) {
  AtomicFileWriter writer(path);
  const AtomicWriteResult opened = writer.Open();
  if (opened != AtomicWriteResult::kOk) return opened;
  if (!writer.Write(data, size)) return AtomicWriteResult::kWriteFailed;
  const AtomicWriteResult committed = writer.Commit();
  if (syncError != nullptr) *syncError = writer.syncError();
  return committed;
}

void LogFolderNotSynced(const std::string& path, int error) {
  Log(1,
      "[Error] The new file is in place, but its folder could not be synced, so it may not "
      "survive a power failure: '%s' (%s).\n",
      ShowBytes(path).c_str(), strerror(error));
}

}  // namespace fennrick
