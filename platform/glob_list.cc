#include "platform/glob_list.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fennrick {

namespace {

constexpr uint64_t kFirstTableCapacity = 32;
constexpr uint64_t kFirstBufferCapacity = 1024;

// The capacity after a growth step: `first` when nothing is allocated yet, else twice the old
// one, doubled again until it exceeds `required`. False when it would pass `limit`.
bool NextCapacity(uint64_t old, uint64_t first, uint64_t required, uint64_t limit,
                  uint64_t& capacity) {
  capacity = first;
  if (old != 0) {
    if (old > limit / 2) return false;
    capacity = old * 2;
  }
  while (capacity <= required) {
    if (capacity > limit / 2) return false;
    capacity *= 2;
  }
  return true;
}

bool HasWildcard(const char* pattern) {
  return strchr(pattern, '*') != nullptr || strchr(pattern, '?') != nullptr;
}

// A failure that only says the name is not there: nothing of that name, or a file where the
// path needs a directory. Any other failure leaves unknown what the path holds.
bool IsMissingEntry(int error) { return error == ENOENT || error == ENOTDIR; }

// The list whose glob call is under way with kGlobStopOnError; glob's directory and stat
// callbacks take no argument of their own to carry it.
thread_local GlobList* recordingList = nullptr;

// Records the first failure that is not a missing entry in the recording list. Keeps errno,
// which glob reads after a callback fails.
void RecordFailure(const char* path, int error) {
  if (recordingList != nullptr && recordingList->readErrorNumber == 0 && !IsMissingEntry(error)) {
    recordingList->readErrorPath = path;
    recordingList->readErrorNumber = error;
  }
  errno = error;
}

void* OpenDirectory(const char* path) {
  DIR* directory = opendir(path);
  if (directory == nullptr) RecordFailure(path, errno);
  return directory;
}

dirent* ReadDirectory(void* directory) { return readdir(static_cast<DIR*>(directory)); }

void CloseDirectory(void* directory) { closedir(static_cast<DIR*>(directory)); }

int StatusOfLink(const char* path, struct stat* status) {
  const int result = lstat(path, status);
  if (result != 0) RecordFailure(path, errno);
  return result;
}

int StatusOf(const char* path, struct stat* status) {
  const int result = stat(path, status);
  if (result != 0) RecordFailure(path, errno);
  return result;
}

// Makes `list` the recording list for the lifetime of the guard.
class RecordingScope {
 public:
  explicit RecordingScope(GlobList* list) { recordingList = list; }
  ~RecordingScope() { recordingList = nullptr; }
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;
};

}  // namespace

void GlobList::ToAddressForm() {
  if (itemForm == 1) return;
  for (int32_t i = 0; i < itemCount; ++i) {
    const int64_t offset = items[i].offset;
    items[i].text = offset == -1 ? nullptr : buffer + offset;
  }
  itemForm = 1;
}

void GlobList::ToOffsetForm() {
  if (itemForm == 0) return;
  for (int32_t i = 0; i < itemCount; ++i) {
    const char* text = items[i].text;
    items[i].offset = text == nullptr ? -1 : text - buffer;
  }
  itemForm = 0;
}

int32_t GlobList::Add(const char* path, bool isDirectory) {
  // Offsets survive the buffer moving when it grows; addresses would not.
  ToOffsetForm();

  if (flags & kGlobDirectoriesOnly) {
    if (!isDirectory || (flags & kGlobFilesOnly)) return 0;
  } else if ((flags & kGlobFilesOnly) && isDirectory) {
    return 0;
  }
  if ((flags & kGlobSkipDotEntries) && isDirectory &&
      (strcmp(path, ".") == 0 || strcmp(path, "..") == 0)) {
    return 0;
  }

  if (static_cast<int64_t>(itemCount) + 1 >= itemCapacity) {
    uint64_t capacity = 0;
    const uint64_t old = itemCapacity <= 0 ? 0 : static_cast<uint64_t>(itemCapacity);
    if (!NextCapacity(old, kFirstTableCapacity, static_cast<uint64_t>(itemCount) + 1, INT32_MAX,
                      capacity)) {
      return -1;
    }
    void* grown = realloc(items, capacity * sizeof(GlobItem));
    if (grown == nullptr) return -1;
    items = static_cast<GlobItem*>(grown);
    itemCapacity = static_cast<int32_t>(capacity);
  }

  const bool mark = isDirectory && (flags & kGlobMarkDirectories);
  const size_t prefixLength = strnlen(prefix, sizeof prefix - 1);
  const size_t pathLength = strlen(path);
  const uint64_t needed = uint64_t{prefixLength} + pathLength + 1 + (mark ? 1 : 0);

  if (bufferUsed + needed >= bufferCapacity) {
    uint64_t capacity = 0;
    if (!NextCapacity(bufferCapacity, kFirstBufferCapacity, bufferUsed + needed, SIZE_MAX,
                      capacity)) {
      return -1;
    }
    void* grown = realloc(buffer, capacity);
    if (grown == nullptr) return -1;
    buffer = static_cast<char*>(grown);
    bufferCapacity = capacity;
  }

  char* text = buffer + bufferUsed;
  items[itemCount].offset = static_cast<int64_t>(bufferUsed);
  ++itemCount;
  memcpy(text, prefix, prefixLength);
  memcpy(text + prefixLength, path, pathLength + 1);
  if (mark) {
    text[prefixLength + pathLength] = '/';
    text[prefixLength + pathLength + 1] = '\0';
  }
  bufferUsed += needed;
  return 0;
}

int32_t GlobList::Glob(const char* pattern) {
  prefix[0] = '\0';
  readErrorPath.clear();
  readErrorNumber = 0;
  const bool stopOnError = (flags & kGlobStopOnError) != 0;

  if (!HasWildcard(pattern)) {
    struct stat status;
    if (stat(pattern, &status) == 0) {
      if (S_ISDIR(status.st_mode)) return Add(pattern, true);
      if (S_ISREG(status.st_mode)) return Add(pattern, false);
    } else if (stopOnError && !IsMissingEntry(errno)) {
      readErrorPath = pattern;
      readErrorNumber = errno;
      return -2;
    }
    return (flags & kGlobKeepPattern) ? Add(pattern, false) : 1;
  }

  int globFlags = GLOB_MARK | GLOB_NOSORT;
  if (flags & kGlobTilde) globFlags |= GLOB_TILDE;
  int globbed = 0;
  if (stopOnError) {
    // glob passes over what it cannot read, and GLOB_ERR would stop at a missing directory as
    // well; going through these callbacks, every failure on the way is seen and told apart.
    globResult.gl_opendir = OpenDirectory;
    globResult.gl_readdir = ReadDirectory;
    globResult.gl_closedir = CloseDirectory;
    globResult.gl_lstat = StatusOfLink;
    globResult.gl_stat = StatusOf;
    const RecordingScope recording(this);
    globbed = glob(pattern, globFlags | GLOB_ALTDIRFUNC, nullptr, &globResult);
  } else {
    globbed = glob(pattern, globFlags, nullptr, &globResult);
  }
  if (readErrorNumber != 0) {
    globfree(&globResult);
    globResult = {};
    return -2;
  }
  if (globbed != 0) {
    globfree(&globResult);
    globResult = {};
    if (globbed == GLOB_NOSPACE) return -1;
    if (globbed != GLOB_NOMATCH) return -2;
    if ((flags & kGlobKeepPattern) && Add(pattern, false) != 0) return -1;
    return 1;
  }

  const int32_t firstNew = itemCount;
  int32_t result = 0;
  for (cursor = 0; cursor < static_cast<int64_t>(globResult.gl_pathc); ++cursor) {
    char* match = globResult.gl_pathv[cursor];
    cursorIsDirectory = 0;
    const size_t length = strlen(match);
    if (length > 0 && match[length - 1] == '/') {
      match[length - 1] = '\0';
      cursorIsDirectory = 1;
    }
    result = Add(match, cursorIsDirectory != 0);
    if (result != 0) break;
  }
  globfree(&globResult);
  globResult = {};
  cursor = -1;

  if (itemCount > firstNew && !(flags & kGlobKeepOrder)) {
    int32_t start = (flags & kGlobSortFromStart) ? sortStart : firstNew;
    // sortStart is set by the user; keep the sort inside the table whatever it holds.
    if (start < 0) start = 0;
    if (start > itemCount) start = itemCount;
    ToAddressForm();
    qsort(items + start, static_cast<size_t>(itemCount - start), sizeof(GlobItem), GlobCompare);
  }
  return result;
}

void GlobList::Free() {
  free(items);
  items = nullptr;
  free(buffer);
  buffer = nullptr;
  globfree(&globResult);
  globResult = {};
  cursor = -1;
  cursorIsDirectory = 0;
  itemForm = 1;
  itemCapacity = 0;
  itemCount = 0;
  bufferCapacity = 0;
  bufferUsed = 0;
}

int GlobCompare(const void* a, const void* b) {
  const char* first = static_cast<const GlobItem*>(a)->text;
  const char* second = static_cast<const GlobItem*>(b)->text;
  if (first != nullptr && second != nullptr) return strcasecmp(first, second);
  if (first == nullptr && second == nullptr) return 0;
  return first == nullptr ? -1 : 1;
}

}  // namespace fennrick
