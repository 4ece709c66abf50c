// The type of one entry of a directory listing. Some file systems report no type in their
// listings (DT_UNKNOWN); the entry itself is then examined, so that every listing of the tool
// sees directories and files as they are.
#ifndef FENNRICK_PLATFORM_DIRECTORY_ENTRY_TYPE_H_
#define FENNRICK_PLATFORM_DIRECTORY_ENTRY_TYPE_H_

#include <sys/stat.h>

#include <string>

namespace fennrick {

struct DirectoryEntryType {
  // A DT_ value of <dirent.h> (DT_DIR, DT_REG, DT_LNK, DT_FIFO, ...); DT_UNKNOWN only when the
  // entry could not be examined, `error` then holding the cause.
  unsigned char type = 0;
  int error = 0;
  // True when the entry was examined: `status` then holds what lstat reported of it.
  bool examined = false;
  struct stat status {};
};

// The type of the entry at `entryPath` whose listing gave it `listedType` (its d_type). A
// reported type is taken as it is; where the listing reports DT_UNKNOWN, lstat of `entryPath`
// gives the type, so a link is a link and never followed.
DirectoryEntryType ResolveEntryType(unsigned char listedType, const std::string& entryPath);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_DIRECTORY_ENTRY_TYPE_H_
