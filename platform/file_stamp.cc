#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace fennrick {

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<int64_t>(status.st_size);
  stamp.modified = status.st_mtim;
  return true;
}

}  // namespace fennrick
