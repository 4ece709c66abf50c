// Free functions through which the tool touches the file system: queries, whole-file reads and
// the reader of regular files under them, directory creation, the working directory, path
// resolution, globbing and path-text helpers.
#ifndef FENNRICK_PLATFORM_FILE_SYSTEM_H_
#define FENNRICK_PLATFORM_FILE_SYSTEM_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

namespace fennrick {

// Narrow paths are UTF-8; wide paths reach the system through wchar_to_utf8. Relative paths
// resolve against the current working directory. Failures are reported only by the result.

// realpath of path into out (no trailing '/' except for "/" itself). False, with out empty, for
// an empty path, a missing path, a dangling link or a result of 4096 bytes or more.
bool GetAbsolutePath(const std::string& path, std::string& out);

// GetAbsolutePath followed by EnsureTrailingSlash. Does not require a directory.
bool ResolveDirectoryPath(const std::string& path, std::string& out);

// The current working directory, or "" on failure.
std::string GetWorkingDirectory();

// chdir(path); true on success. Changes how every later relative path resolves.
bool SetWorkingDirectory(const char* path);

// A folder that MakeDirectory created but whose parent it could not flush to disk afterwards.
struct UnsyncedFolder {
  std::string folder;  // as MakeDirectory named it
  int error = 0;       // errno of the failed flush; EACCES where the parent cannot be read
};

// Creates directories with mode 0775 (umask applies).
// Not recursive: mkdir(path) itself; an existing directory gives false.
// Recursive: creates every prefix of path that ends before a '/', logging a warning for each
// prefix that fails other than by already existing; the text after the last '/' is not created.
// Then true exactly when path is a directory. REQUIRES: path not null.
// The parent of each folder created is flushed to disk (SyncFolder) right after it is made, so
// that a power cut cannot take the new folder away with the files later synced into it; folders
// that already existed are left alone. Each folder whose parent could not be flushed is added
// to `*unsynced` (when given), in the order made; the result does not change.
bool MakeDirectory(const char* path, bool recursive,
                   std::vector<UnsyncedFolder>* unsynced = nullptr);

// True when stat succeeds on path, whatever the kind of file; false for null.
bool FileExists(const char* path);

// True when stat succeeds and the path is a directory.
bool IsDirectory(const std::string& path);
bool IsDirectory(const std::wstring& path);

// Points just behind the last '/' or '\' of path; path itself when there is no separator or
// nothing follows the last one. REQUIRES: path not null.
const char* GetFileNamePart(const char* path);

// Narrow form: the size stat reports, or 0 for null or when stat fails (missing == empty).
int64_t GetFileSize(const char* path);
// Wide form: 0 for null; the size stat reports, or -1 when stat fails, so callers can tell a file
// that cannot be queried from an empty one.
int64_t GetFileSize(const wchar_t* path);

// How InputFile::Open makes sure that it reads a regular file.
enum class PathCheck {
  // The path is examined first and anything but a regular file is not opened at all, since
  // opening some devices acts on them; the file opened must then be the one examined (device and
  // inode). For every path whose kind the caller has not seen for itself.
  kBeforeOpening,
  // The path is opened at once and judged on the opened descriptor: for the files of a directory
  // walk, opened by the thousand, which the walk has just seen to be regular files.
  kOnDescriptor,
};

// A regular file open for reading; the descriptor is closed by the destructor. Every input of
// the tool is read through it. Opening takes only regular files and never waits: the path is
// opened with O_NONBLOCK (and O_NOCTTY), on which a FIFO or a device would otherwise wait for a
// writer or a carrier, and the kind is checked on the opened descriptor, so that a path swapped
// in between cannot slip through. A regular file that another process holds a lease on refuses
// the non-blocking open; the open is repeated after short pauses, each time only while a regular
// file stands at the path, until the holder lets go or the kernel's lease-break time and one
// second more have passed. An accepted file reads in the ordinary blocking way: O_NONBLOCK is
// cleared should a file system honour it on a regular file.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` (UTF-8), closing any file opened before. False, with nothing open, when the
  // path cannot be opened or is not a regular file (links are followed); GetOpenError and
  // IsNotRegularFile then tell which. A file still leased when the wait ends gives EAGAIN, as
  // does a path that is renamed over between its examination and every one of three opens.
  bool Open(const char* path, PathCheck check = PathCheck::kBeforeOpening);
  bool IsOpen() const { return descriptor_ >= 0; }
  // The size fstat reported when the file was opened; 0 while nothing is open.
  uint64_t GetSize() const { return static_cast<uint64_t>(stampAtOpen_.size); }
  // What fstat reported when the file was opened; all zero while nothing is open.
  const FileStamp& GetStampAtOpen() const { return stampAtOpen_; }
  // fstat of the open file now; false when nothing is open or fstat fails.
  bool ReadStampNow(FileStamp& stamp) const;
  // After a failed Open: the errno of the call that failed, or 0 when the path was refused for
  // not being a regular file.
  int GetOpenError() const { return openError_; }
  // After a failed Open: true when the path leads to something that is not a regular file.
  bool IsNotRegularFile() const { return notRegular_; }

  // Reads up to `length` bytes at the current offset into `data`: the number read, 0 at the end
  // of the file, on a read error or while nothing is open.
  size_t ReadSome(uint8_t* data, size_t length);
  // The errno of the last read that failed, 0 when the last ReadSome ended without an error.
  int GetReadError() const { return readError_; }
  // Reads the next `length` bytes of the file into `data`. False when the file ends first or a
  // read fails; what arrived by then stays in `data`.
  bool ReadExactly(uint8_t* data, size_t length);
  // Appends the next `length` bytes of the file to `out`. False, with `out` as it was, when the
  // file ends first or a read fails.
  bool ReadInto(std::vector<uint8_t>& out, size_t length);
  // Moves the offset to `offset` bytes from the start. False when nothing is open or the seek
  // fails.
  bool SeekTo(uint64_t offset);

 private:
  // Closes what is open and forgets every result of the last Open.
  void Close();
  // stat of `path` into `examined`; false, with the cause recorded, when it fails or shows
  // anything but a regular file.
  bool ExamineBeforeOpening(const char* path, struct stat& examined);
  // Opens `path` without blocking, waiting out a lease as the class comment says; `examined`
  // then holds the last look at the path before the open. The descriptor, or -1 with the cause
  // recorded.
  int OpenWithoutBlocking(const char* path, struct stat& examined);

  int descriptor_ = -1;
  FileStamp stampAtOpen_;
  int openError_ = 0;
  bool notRegular_ = false;
  int readError_ = 0;
  // False while the descriptor may still carry O_NONBLOCK from the open.
  bool blocking_ = false;
};

// Reads at most maxBytes of the file into out (emptied first). True only when out ends non-empty:
// a missing, empty or unreadable file, anything but a regular file, a null path or a maxBytes of
// 0 give false with out empty. A file larger than maxBytes gives its first maxBytes bytes.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes = UINT64_MAX);
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out,
                   uint64_t maxBytes = UINT64_MAX);

// How ReadBoundedFile ended.
enum class BoundedReadResult {
  kRead,        // `out` holds the whole file
  kUnreadable,  // missing, not a regular file, empty, or not read completely
  kTooLarge,    // larger than the limit; refused before anything was allocated for it
};

// Reads the whole file into out (emptied first), unless it holds more than `limit` bytes: a file
// whose format bounds its size is refused by that bound rather than read in part. Out is
// non-empty exactly when the result is kRead.
BoundedReadResult ReadBoundedFile(const char* path, uint64_t limit, std::vector<uint8_t>& out);
BoundedReadResult ReadBoundedFile(const wchar_t* path, uint64_t limit,
                                  std::vector<uint8_t>& out);

// Replaces every '\' by '/' in place.
void NormalizeSlashes(std::wstring& path);

// Appends the base name of every match of pattern (unsorted) to names, which is not emptied. A
// base name that is not valid UTF-8 has no wide form: its bytes are appended to `unconverted`
// (not emptied either) instead, so that the caller can refuse it rather than look it up under
// other text. True when glob succeeded; a pattern that matches nothing, or that does not
// convert, gives false and appends nothing.
bool GlobFileNames(const std::wstring& pattern, std::vector<std::wstring>& names,
                   std::vector<std::string>& unconverted);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_FILE_SYSTEM_H_
