#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace fennrick {

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         isRegularFile == other.isRegularFile;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<int64_t>(status.st_size);
  stamp.modified = status.st_mtim;
  stamp.isRegularFile = S_ISREG(status.st_mode);
  return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  FileStamp a;
  FileStamp b;
  return ReadFileStamp(first, a) && ReadFileStamp(second, b) && a.identity() == b.identity();
}

}  // namespace fennrick
