/*
 * Turns the result of stat or fstat into a FileStamp and compares stamps. Both readers fill a
 * local status and convert it through StampOf, so a path and a descriptor of one unchanged file
 * give equal stamps.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace fennrick {

namespace {

// timespec is a C struct without operator==, so its two parts are compared here.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed) &&
         isRegularFile == other.isRegularFile;
}

FileStamp StampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<int64_t>(status.st_size);
  stamp.modified = status.st_mtim;
  stamp.changed = status.st_ctim;
  stamp.isRegularFile = S_ISREG(status.st_mode);
  return stamp;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  stamp = StampOf(status);
  return true;
}

bool ReadFileStamp(int descriptor, FileStamp& stamp) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  stamp = StampOf(status);
  return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  FileStamp a;
  FileStamp b;
  // Both reads must succeed before identities are compared: two stamps left at their defaults
  // would be equal, making two missing paths the same file.
  return ReadFileStamp(first, a) && ReadFileStamp(second, b) && a.identity() == b.identity();
}

}  // namespace fennrick
