// What stat tells of a file at one moment, for noticing that a file changed while it was read:
// its size, its modification time to the nanosecond, and which file it is (device and inode),
// so that another file renamed over the path counts as a change too.
#ifndef FENNRICK_PLATFORM_FILE_STAMP_H_
#define FENNRICK_PLATFORM_FILE_STAMP_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace fennrick {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  timespec modified = {};

  // Equal when every field is.
  bool operator==(const FileStamp& other) const;
};

// stat of `path` (links followed) into `stamp`; false when stat fails, `stamp` then unchanged.
bool ReadFileStamp(const std::string& path, FileStamp& stamp);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_FILE_STAMP_H_
