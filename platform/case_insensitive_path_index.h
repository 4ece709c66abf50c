// Maps the root-relative path of every file below a directory, compared without letter case, to
// its spelling on disk, so a path whose case differs from the file's name can still be found.
#ifndef FENNRICK_PLATFORM_CASE_INSENSITIVE_PATH_INDEX_H_
#define FENNRICK_PLATFORM_CASE_INSENSITIVE_PATH_INDEX_H_

#include <string>
#include <unordered_map>

namespace fennrick {

// Root-relative paths use '/' between components and carry no leading '/' or "./". Only files
// are entries; symbolic links count as files and are never followed. An entry whose type the
// listing does not report is examined with lstat. Nothing is logged.
class CaseInsensitivePathIndex {
 public:
  // Stores `root` with a trailing '/' and scans it. False for an empty root, when the index
  // already holds entries (nothing changes then), or when the root cannot be opened.
  bool Initialize(const std::wstring& root);

  // Enters the files of `directory` and, recursively, of its subdirectories; a subdirectory
  // that cannot be opened is skipped. The first file met for a key keeps it; on a second one,
  // GetMessage names it and the rest of that one directory is not scanned. False when the
  // directory is empty text or cannot be opened. A name that is not UTF-8 has no wide form: it
  // is neither entered nor descended into.
  bool ScanDirectory(const std::wstring& directory);

  // Stores in `spelling` the on-disk root-relative spelling of `path` (a path below the root,
  // beginning with the root's exact text, or a root-relative one) and gives true. False, with
  // `spelling` emptied, when it is not indexed; an empty path gives false and leaves `spelling`
  // alone. An index that was never initialised matches nothing.
  bool Lookup(const std::wstring& path, std::wstring& spelling) const;

  // `path` without the root's text when it begins with it (case counts), else `path`
  // unchanged; empty when `path` or the root is empty.
  std::wstring StripRoot(const std::wstring& path) const;

  // `relativePath` lower-cased character by character with towlower.
  static std::wstring MakeKey(const std::wstring& relativePath);

  // Empty, or "Two versions of the same file exist: <relative path>." for the last file that
  // differed from an earlier one only in letter case.
  const std::wstring& GetMessage() const { return message; }

 private:
  std::wstring root;
  std::unordered_map<std::wstring, std::wstring> entries;
  std::wstring message;
};

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_CASE_INSENSITIVE_PATH_INDEX_H_
