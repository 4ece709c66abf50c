#include "platform/file_system.h"

#include <fcntl.h>
#include <glob.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

constexpr size_t kPathBufferSize = 4096;
// realpath writes up to PATH_MAX bytes into its buffer; ours must be at least that large.
static_assert(PATH_MAX <= kPathBufferSize, "realpath buffer too small");

constexpr mode_t kDirectoryMode = 0775;

// How often InputFile::Open examines and opens a path that keeps being renamed over.
constexpr int kOpenAttempts = 3;
constexpr char kLeaseBreakTimePath[] = "/proc/sys/fs/lease-break-time";
// What the kernel's setting is by default, and the most of it that is taken as it is.
constexpr int64_t kDefaultLeaseBreakSeconds = 45;
constexpr int64_t kMaxLeaseBreakSeconds = 86400;
// The pause before each further open of a leased file.
constexpr long kLeaseRetryNanoseconds = 10000000;

// Frees a glob result on every path.
class GlobResult {
 public:
  GlobResult() = default;
  ~GlobResult() { globfree(&result_); }
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  glob_t* get() { return &result_; }

 private:
  glob_t result_{};
};

// Every input is opened this way: O_NONBLOCK so that the open never waits, on a lease or on what
// is not a regular file (a FIFO waits for a writer, a line for its carrier); O_NOCTTY so that a
// terminal never becomes the controlling one.
int OpenOnce(const char* path) {
  int descriptor;
  do {
    descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// How long the kernel lets a lease holder keep a file after asking it to let go, in seconds: the
// setting in kLeaseBreakTimePath, or kDefaultLeaseBreakSeconds where it cannot be read.
int64_t LeaseBreakSeconds() {
  const int descriptor = OpenOnce(kLeaseBreakTimePath);
  if (descriptor < 0) return kDefaultLeaseBreakSeconds;
  char text[32];
  ssize_t got;
  do {
    got = read(descriptor, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  close(descriptor);
  if (got <= 0) return kDefaultLeaseBreakSeconds;
  text[got] = '\0';
  char* end = nullptr;
  errno = 0;
  const long long seconds = strtoll(text, &end, 10);
  if (end == text || errno != 0 || seconds < 0 || seconds > kMaxLeaseBreakSeconds) {
    return kDefaultLeaseBreakSeconds;
  }
  return seconds;
}

}  // namespace

bool GetAbsolutePath(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return false;
  char buffer[kPathBufferSize];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  out = buffer;
  return true;
}

bool ResolveDirectoryPath(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty() || !GetAbsolutePath(path, out)) return false;
  EnsureTrailingSlash(out);
  return true;
}

std::string GetWorkingDirectory() {
  char buffer[kPathBufferSize];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return std::string(buffer);
}

bool SetWorkingDirectory(const char* path) { return chdir(path) == 0; }

namespace {

// mkdir(folder), and on success the folder's parent flushed to disk, so that the new name lasts
// as long as what is later synced below it. A flush that fails is added to `*unsynced`, when
// given; the folder stays and true is returned all the same.
bool MakeOneDirectory(const std::string& folder, std::vector<UnsyncedFolder>* unsynced) {
  if (mkdir(folder.c_str(), kDirectoryMode) != 0) return false;
  const size_t slash = folder.rfind('/');
  std::string parent = ".";
  if (slash != std::string::npos) parent = slash == 0 ? "/" : folder.substr(0, slash);
  if (!SyncFolder(parent) && unsynced != nullptr) unsynced->push_back({folder, errno});
  return true;
}

}  // namespace

bool MakeDirectory(const char* path, bool recursive, std::vector<UnsyncedFolder>* unsynced) {
  if (!recursive) return MakeOneDirectory(path, unsynced);

  // Creates each prefix that ends before a '/'; the text after the last '/' is left alone.
  const std::string whole(path);
  for (size_t slash = whole.find('/'); slash != std::string::npos;
       slash = whole.find('/', slash + 1)) {
    if (slash == 0) continue;
    const std::string prefix = whole.substr(0, slash);
    if (!MakeOneDirectory(prefix, unsynced) && errno != EEXIST) {
      Log(2, "mkdir failed for: '%s' with: %u.\n", ShowBytes(prefix).c_str(),
          static_cast<unsigned>(errno));
    }
  }
  return IsDirectory(whole);
}

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat info;
  return stat(path, &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::wstring& path) { return IsDirectory(wchar_to_utf8(path)); }

const char* GetFileNamePart(const char* path) {
  const char* afterSeparator = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') afterSeparator = p + 1;
  }
  if (afterSeparator == nullptr || *afterSeparator == '\0') return path;
  return afterSeparator;
}

int64_t GetFileSize(const char* path) {
  if (path == nullptr) return 0;
  struct stat info;
  if (stat(path, &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}

int64_t GetFileSize(const wchar_t* path) {
  if (path == nullptr) return 0;
  struct stat info;
  if (stat(wchar_to_utf8(path).c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  stampAtOpen_ = FileStamp();
  openError_ = 0;
  notRegular_ = false;
  readError_ = 0;
  blocking_ = false;
}

bool InputFile::Open(const char* path, PathCheck check) {
  Close();
  if (path == nullptr) {
    openError_ = EFAULT;
    return false;
  }
  // A path renamed over between its examination and the open is examined afresh, a few times.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    struct stat examined {};
    if (check == PathCheck::kBeforeOpening && !ExamineBeforeOpening(path, examined)) return false;
    const int descriptor = OpenWithoutBlocking(path, examined);
    if (descriptor < 0) return false;
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
      openError_ = errno;
      close(descriptor);
      return false;
    }
    // The kind is judged again on what was opened, since the path may have changed meanwhile.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
      notRegular_ = true;
      close(descriptor);
      return false;
    }
    if (check == PathCheck::kBeforeOpening &&
        (info.st_dev != examined.st_dev || info.st_ino != examined.st_ino)) {
      close(descriptor);
      continue;
    }
    descriptor_ = descriptor;
    stampAtOpen_ = StampOf(info);
    return true;
  }
  openError_ = EAGAIN;
  return false;
}

bool InputFile::ExamineBeforeOpening(const char* path, struct stat& examined) {
  if (stat(path, &examined) != 0) {
    openError_ = errno;
    return false;
  }
  if (!S_ISREG(examined.st_mode)) {
    notRegular_ = true;
    return false;
  }
  return true;
}

int InputFile::OpenWithoutBlocking(const char* path, struct stat& examined) {
  int descriptor = OpenOnce(path);
  if (descriptor >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    if (descriptor < 0) openError_ = errno;
    return descriptor;
  }
  // Only a lease refuses a regular file this way, and that first attempt has asked its holder to
  // let go; the kernel breaks the lease itself once its lease-break time has passed. Until then
  // the open is repeated, each time after seeing that a regular file still stands at the path,
  // so that nothing else that took its place is ever opened.
  const int64_t deadline = MonotonicMilliseconds() + (LeaseBreakSeconds() + 1) * 1000;
  for (;;) {
    const timespec pause = {0, kLeaseRetryNanoseconds};
    nanosleep(&pause, nullptr);
    if (!ExamineBeforeOpening(path, examined)) return -1;
    descriptor = OpenOnce(path);
    if (descriptor >= 0) return descriptor;
    const int error = errno;
    if ((error != EAGAIN && error != EWOULDBLOCK) || MonotonicMilliseconds() >= deadline) {
      openError_ = error;
      return -1;
    }
  }
}

bool InputFile::ReadStampNow(FileStamp& stamp) const {
  return descriptor_ >= 0 && ReadFileStamp(descriptor_, stamp);
}

size_t InputFile::ReadSome(uint8_t* data, size_t length) {
  readError_ = 0;
  if (descriptor_ < 0 || length == 0) return 0;
  for (;;) {
    const ssize_t got = read(descriptor_, data, length);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    // O_NONBLOCK stays set after opening, since local and network file systems ignore it on
    // regular files; one that honours it (a FUSE file system, mandatory locks) has it cleared
    // here, and the read waits in the ordinary blocking way.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking_) {
      blocking_ = fcntl(descriptor_, F_SETFL, 0) == 0;
      if (blocking_) continue;
      errno = EAGAIN;
    }
    readError_ = errno;
    return 0;
  }
}

bool InputFile::ReadExactly(uint8_t* data, size_t length) {
  for (size_t received = 0; received < length;) {
    const size_t got = ReadSome(data + received, length - received);
    if (got == 0) return false;
    received += got;
  }
  return true;
}

bool InputFile::ReadInto(std::vector<uint8_t>& out, size_t length) {
  const size_t start = out.size();
  out.resize(start + length);
  if (ReadExactly(out.data() + start, length)) return true;
  out.resize(start);
  return false;
}

bool InputFile::SeekTo(uint64_t offset) {
  if (descriptor_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  if (path == nullptr || maxBytes == 0) return false;
  InputFile file;
  if (!file.Open(path) || file.GetSize() == 0) return false;
  const uint64_t wanted = file.GetSize() < maxBytes ? file.GetSize() : maxBytes;
  // A file that shrank since it was opened is not read completely and gives nothing.
  return file.ReadInto(out, static_cast<size_t>(wanted));
}

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  std::string narrow;
  if (path == nullptr || maxBytes == 0 || !wchar_to_utf8(path, narrow)) return false;
  return ReadWholeFile(narrow.c_str(), out, maxBytes);
}

BoundedReadResult ReadBoundedFile(const char* path, uint64_t limit, std::vector<uint8_t>& out) {
  out.clear();
  InputFile file;
  if (!file.Open(path) || file.GetSize() == 0) return BoundedReadResult::kUnreadable;
  if (file.GetSize() > limit) return BoundedReadResult::kTooLarge;
  return file.ReadInto(out, static_cast<size_t>(file.GetSize())) ? BoundedReadResult::kRead
                                                                   : BoundedReadResult::kUnreadable;
}

BoundedReadResult ReadBoundedFile(const wchar_t* path, uint64_t limit,
                                  std::vector<uint8_t>& out) {
  out.clear();
  std::string narrow;
  if (path == nullptr || !wchar_to_utf8(path, narrow)) return BoundedReadResult::kUnreadable;
  return ReadBoundedFile(narrow.c_str(), limit, out);
}

void NormalizeSlashes(std::wstring& path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
}

bool GlobFileNames(const std::wstring& pattern, std::vector<std::wstring>& names,
                   std::vector<std::string>& unconverted) {
  std::string narrowPattern;
  if (!wchar_to_utf8(pattern, narrowPattern)) return false;
  GlobResult matches;
  if (glob(narrowPattern.c_str(), GLOB_NOSORT, nullptr, matches.get()) != 0) return false;
  for (size_t i = 0; i < matches.get()->gl_pathc; ++i) {
    // POSIX basename may modify its argument, so it works on a copy.
    std::string match(matches.get()->gl_pathv[i]);
    const std::string name = basename(match.data());
    std::wstring wide;
    if (utf8_to_wchar(name, wide)) {
      names.push_back(std::move(wide));
    } else {
      unconverted.push_back(name);
    }
  }
  return true;
}

}  // namespace fennrick
