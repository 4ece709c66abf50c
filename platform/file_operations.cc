/*
 * Wraps POSIX file calls in functions that return bool, for narrow and wide paths. Wide paths
 * become UTF-8 before they reach the system, and paths that the system reports pass through
 * utf8_to_wchar, whose refusal makes the call fail. Existence, inode and age come from stat, which
 * follows links. Both executable directory functions rest on one reader of /proc/self/exe.
 */
#include "platform/file_operations.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// realpath may write up to PATH_MAX bytes, which is 4096 on Linux, so this must not shrink.
constexpr size_t kPathBufferSize = 4096;
constexpr size_t kReadPieceSize = 4096;

// Closes a descriptor on every path out of the reader.
class FileDescriptor {
 public:
  // Takes ownership of fd. The -1 of a failed open is accepted and never closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool StatPath(const std::string& path, struct stat& info) { return stat(path.c_str(), &info) == 0; }

// Appends the pieces of a regular file to out; Container holds bytes.
template <typename Container>
bool ReadRegularFileInto(const char* path, Container& out) {
  // Cleared before the first check, so a failed call leaves no old content.
  out.clear();
  if (path == nullptr) return false;
  struct stat info {};
  // Checked before the open, since opening a FIFO for reading would wait for a writer.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  char piece[kReadPieceSize];
  for (;;) {
    const ssize_t got = read(file.get(), piece, sizeof piece);
    if (got <= 0) break;
    out.insert(out.end(), piece, piece + got);
  }
  // An empty file gives false, just like a missing one.
  return !out.empty();
}

}  // namespace

// True for a directory as well; a link whose target is gone counts as absent.
bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info);
}

bool FileExists(const std::wstring& path) { return FileExists(wchar_to_utf8(path)); }

bool FileExists(const wchar_t* path) {
  if (path == nullptr) return false;
  return FileExists(std::wstring(path));
}

bool EnsureDirectory(const std::wstring& path) {
  if (IsDirectory(path)) return true;
  // Creates one level only: a missing parent makes it fail. The umask may take bits from 0755.
  return mkdir(wchar_to_utf8(path).c_str(), 0755) == 0;
}

bool EnsureDirectory(const std::string& path) {
  std::wstring wide;
  return utf8_to_wchar(path, wide) && EnsureDirectory(wide);
}

// remove also deletes an empty directory.
bool RemoveFile(const char* path) { return path != nullptr && remove(path) == 0; }

bool RemoveFile(const wchar_t* path) {
  if (path == nullptr) return false;
  return remove(wchar_to_utf8(path).c_str()) == 0;
}

bool RemoveFile(const std::wstring& path) { return RemoveFile(path.c_str()); }

bool RenameFile(const std::string& from, const std::string& to) {
  // rename replaces an existing target file and fails across file systems.
  return rename(from.c_str(), to.c_str()) == 0;
}

bool RenameFile(const std::wstring& from, const std::wstring& to) {
  return RenameFile(wchar_to_utf8(from), wchar_to_utf8(to));
}

bool GetFileInode(const char* path, uint64_t& inode) {
  if (path == nullptr) return false;
  // A null path leaves inode as it was, while a failed stat leaves it 0.
  inode = 0;
  struct stat info {};
  if (stat(path, &info) != 0) return false;
  inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool GetFileInode(const wchar_t* path, uint64_t& inode) {
  if (path == nullptr) return false;
  return GetFileInode(wchar_to_utf8(path).c_str(), inode);
}

bool GetFileAgeMs(const std::wstring& path, uint64_t& ageMs) {
  ageMs = 0;
  const time_t now = time(nullptr);
  struct stat info {};
  if (!StatPath(wchar_to_utf8(path), info)) return false;
  // Both times are whole seconds, so ages are multiples of 1000: three seconds give 3000.
  const double milliseconds = difftime(now, info.st_mtime) * 1000.0;
  // A future modification time (clock skew, a copied time stamp) is no age at all; converting a
  // negative double to an unsigned count would be undefined.
  if (milliseconds > 0.0) ageMs = static_cast<uint64_t>(milliseconds);
  return true;
}

bool ReadFileToString(const char* path, std::string& text) {
  std::vector<uint8_t> bytes;
  // On failure text keeps its old content, unlike in ReadRegularFile.
  if (!ReadWholeFile(path, bytes, UINT64_MAX)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadFileToWideString(const wchar_t* path, std::wstring& text) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, UINT64_MAX)) return false;
  // Each byte becomes the character of the same value (0 to 255): no decoding.
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadRegularFile(const char* path, std::vector<uint8_t>& bytes) {
  return ReadRegularFileInto(path, bytes);
}

bool ReadRegularFile(const char* path, std::string& text) { return ReadRegularFileInto(path, text); }

bool GetAbsolutePath(const std::wstring& path, std::wstring& resolved) {
  resolved.clear();
  if (path.empty()) return false;
  std::string narrow;
  char buffer[kPathBufferSize];
  // realpath resolves only paths that exist, so a file yet to be created gives false.
  if (!wchar_to_utf8(path, narrow) || realpath(narrow.c_str(), buffer) == nullptr) return false;
  // The resolved path spells out links and parents that need not be UTF-8.
  return utf8_to_wchar(buffer, resolved);
}

namespace {

// The program's own file from the kernel's link for the running process.
bool ReadExecutablePath(std::string& path) {
  char buffer[kPathBufferSize];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // A result that fills the buffer may have been cut.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  // readlink adds no terminating zero, so the length has to be passed along.
  path.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

bool GetExecutablePath(std::wstring& path) {
  std::string narrow;
  return ReadExecutablePath(narrow) && utf8_to_wchar(narrow, path);
}

bool GetExecutableDirectory(std::string& directory) {
  directory.clear();
  std::string path;
  if (!ReadExecutablePath(path)) return false;
  if (!ToDirectoryPath(path)) return false;
  // Set only after both steps succeeded, so a failure leaves it empty.
  directory = path;
  return true;
}

bool GetExecutableDirectory(std::wstring& directory) {
  directory.clear();
  std::string narrow;
  return GetExecutableDirectory(narrow) && utf8_to_wchar(narrow, directory) && !directory.empty();
}

bool GetHomeDirectory(std::string& directory) {
  directory.clear();
  // A HOME that is set but empty still counts: the password entry is not consulted and the result
  // is false.
  if (const char* home = getenv("HOME"); home != nullptr) {
    directory = home;
  } else if (const struct passwd* entry = getpwuid(getuid());
             entry != nullptr && entry->pw_dir != nullptr) {
    directory = entry->pw_dir;
  }
  if (directory.empty()) return false;
  // Callers can append a name directly: "/root" becomes "/root/", and "/" stays.
  if (directory.back() != '/') directory += '/';
  return true;
}

}  // namespace fennrick
