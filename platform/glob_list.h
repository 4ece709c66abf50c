// A growing list of the paths that one or more path patterns name on disk: glob for wildcard
// patterns, stat for plain paths, filtered and marked by the list's own flags, optionally sorted
// case-insensitively. All paths lie back to back in one buffer with a table of entries into it.
#ifndef FENNRICK_PLATFORM_GLOB_LIST_H_
#define FENNRICK_PLATFORM_GLOB_LIST_H_

#include <glob.h>

#include <cstdint>
#include <string>

namespace fennrick {

// Flag bits of GlobList::flags; other bits have no effect.
enum : uint32_t {
  // A path on the way that cannot be read or searched, for any cause but a missing entry or a
  // file where a directory would be, ends the call with -2: a directory that cannot be listed,
  // or a name below one that cannot be examined. See readErrorPath and readErrorNumber.
  kGlobStopOnError = 0x01,
  kGlobMarkDirectories = 0x02,  // a stored directory gets a '/' appended
  kGlobKeepOrder = 0x04,        // no sort; the table stays in offset form after Glob
  kGlobKeepPattern = 0x08,      // when nothing matches, the pattern itself is stored
  kGlobTilde = 0x10,            // glob with GLOB_TILDE
  kGlobDirectoriesOnly = 0x20,  // only directories are stored
  kGlobFilesOnly = 0x40,        // only non-directories; with kGlobDirectoriesOnly nothing at all
  kGlobSkipDotEntries = 0x80,   // a directory whose whole text is "." or ".." is not stored
  kGlobSortFromStart = 0x100,   // the sort covers the entries from sortStart, not only new ones
};

// One table entry. Which member is live is told by GlobList::itemForm.
union GlobItem {
  int64_t offset;  // itemForm 0: byte offset into buffer, -1 for a missing text
  char* text;      // itemForm 1: address inside buffer, null for a missing text
};
static_assert(sizeof(GlobItem) == 8, "the table holds 64-bit entries");

// Set `flags` before the first call, then any number of Glob and Add calls, each appending.
// To read: ToAddressForm(), then the itemCount texts through items[i].text. The list owns its
// memory and frees it when destroyed (Free may also be called earlier); it cannot be copied.
struct GlobList {
  GlobList() = default;
  explicit GlobList(uint32_t listFlags) : flags(listFlags) {}
  ~GlobList() { Free(); }
  GlobList(const GlobList&) = delete;
  GlobList& operator=(const GlobList&) = delete;

  // Stores the paths that `pattern` names. A pattern without '*' and '?' is a plain path, looked
  // up literally with stat ('[' included) and never sorted. Returns 0 when at least one path was
  // found (also when the flags then dropped it), 1 when nothing was found, -1 when memory ran
  // out (what was stored stays), -2 when a path on the way could not be read (only with
  // kGlobStopOnError; nothing of that call is stored).
  int32_t Glob(const char* pattern);

  // Stores `prefix` followed by `path` as one entry, subject to the flags. Returns 0 when stored
  // or filtered out, -1 when memory ran out (the list is otherwise unchanged and readable).
  // Leaves the table in offset form.
  int32_t Add(const char* path, bool isDirectory);

  // Releases the table, the buffer and the glob result, leaving an empty list.
  void Free();

  // Turns every entry into an address inside buffer (null for -1); sets itemForm to 1.
  void ToAddressForm();
  // Turns every entry into an offset into buffer (-1 for null); sets itemForm to 0.
  void ToOffsetForm();

  glob_t globResult = {};  // filled and freed within one Glob call; all zero between calls
  int64_t cursor = -1;     // index of the glob match being stored, -1 outside a walk
  uint8_t cursorIsDirectory = 0;
  uint32_t flags = 0;
  int32_t itemForm = 1;  // 1: items hold addresses; 0: items hold offsets
  GlobItem* items = nullptr;
  int32_t sortStart = 0;  // first entry sorted with kGlobSortFromStart
  int32_t itemCapacity = 0;
  int32_t itemCount = 0;
  char* buffer = nullptr;
  uint64_t bufferCapacity = 0;
  uint64_t bufferUsed = 0;   // bytes of the stored texts and their terminating zeros
  char prefix[4096] = {};    // put before every path Add stores; Glob empties it
  // After a Glob that gave -2: the first path that could not be read, as the system was given
  // it, and errno of that failure. Each Glob call clears them first.
  std::string readErrorPath;
  int readErrorNumber = 0;
};

// qsort comparison of two entries in address form: strcasecmp of the texts, a missing text
// before any text, two missing texts equal.
int GlobCompare(const void* a, const void* b);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_GLOB_LIST_H_
