// What stat tells of a file at one moment, for noticing that a file changed while it was read:
// its size, its modification and change times to the nanosecond, whether it is a regular file,
// and which file it is (device and inode), so that another file renamed over the path counts as
// a change too and two paths to one file can be told.
#ifndef FENNRICK_PLATFORM_FILE_STAMP_H_
#define FENNRICK_PLATFORM_FILE_STAMP_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>

namespace fennrick {

// Which file a path leads to: equal for every name of one file (hard links, links followed).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  auto operator<=>(const FileIdentity&) const = default;
};

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  timespec modified = {};
  // Set by the system on every change of contents or metadata; unlike the modification time, no
  // process can set it back, so a file written and given its old modification time still counts
  // as changed.
  timespec changed = {};
  bool isRegularFile = false;  // not a directory, pipe, device, socket

  FileIdentity identity() const { return {device, inode}; }
  // Equal when every field is.
  bool operator==(const FileStamp& other) const;
};

// The stamp of what `status` (from stat or fstat) describes.
FileStamp StampOf(const struct stat& status);

// stat of `path` (links followed) into `stamp`; false when stat fails, `stamp` then unchanged.
bool ReadFileStamp(const std::string& path, FileStamp& stamp);
// fstat of an open descriptor into `stamp`; false when fstat fails, `stamp` then unchanged.
bool ReadFileStamp(int descriptor, FileStamp& stamp);

// True when both paths can be examined and lead to the same file.
bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_FILE_STAMP_H_
