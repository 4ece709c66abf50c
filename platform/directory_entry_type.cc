/*
 * Gives a listing entry its DT_ type, calling lstat only when the listing left it unknown.
 */
#include "platform/directory_entry_type.h"

#include <dirent.h>

#include <cerrno>

namespace fennrick {

DirectoryEntryType ResolveEntryType(unsigned char listedType, const std::string& entryPath) {
  DirectoryEntryType result;
  result.type = listedType;
  if (listedType != DT_UNKNOWN) return result;
  if (lstat(entryPath.c_str(), &result.status) != 0) {
    result.error = errno;
    return result;
  }
  result.examined = true;
  // IFTODT shifts the file type bits of st_mode into DT_ form.
  result.type = static_cast<unsigned char>(IFTODT(result.status.st_mode));
  return result;
}

}  // namespace fennrick
