// Free functions through which the tool touches the file system: queries, whole-file reads,
// directory creation, the working directory, path resolution, globbing and path-text helpers.
#ifndef FENNRICK_PLATFORM_FILE_SYSTEM_H_
#define FENNRICK_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace fennrick {

// Narrow paths are UTF-8; wide paths reach the system through wchar_to_utf8. Relative paths
// resolve against the current working directory. Failures are reported only by the result.

// realpath of path into out (no trailing '/' except for "/" itself). False, with out empty, for
// an empty path, a missing path, a dangling link or a result of 4096 bytes or more.
bool GetAbsolutePath(const std::string& path, std::string& out);

// GetAbsolutePath followed by EnsureTrailingSlash. Does not require a directory.
bool ResolveDirectoryPath(const std::string& path, std::string& out);

// The current working directory, or "" on failure.
std::string GetWorkingDirectory();

// chdir(path); true on success. Changes how every later relative path resolves.
bool SetWorkingDirectory(const char* path);

// Creates directories with mode 0775 (umask applies).
// Not recursive: mkdir(path) itself; an existing directory gives false.
// Recursive: creates every prefix of path that ends before a '/', logging a warning for each
// prefix that fails other than by already existing; the text after the last '/' is not created.
// Then true exactly when path is a directory. REQUIRES: path not null.
bool MakeDirectory(const char* path, bool recursive);

// True when stat succeeds on path, whatever the kind of file; false for null.
bool FileExists(const char* path);

// True when stat succeeds and the path is a directory.
bool IsDirectory(const std::string& path);
bool IsDirectory(const std::wstring& path);

// Points just behind the last '/' or '\' of path; path itself when there is no separator or
// nothing follows the last one. REQUIRES: path not null.
const char* GetFileNamePart(const char* path);

// Narrow form: the size stat reports, or 0 for null or when stat fails (missing == empty).
int64_t GetFileSize(const char* path);
// Wide form: 0 for null; the size stat reports, or -1 when stat fails, so callers can tell a file
// that cannot be queried from an empty one.
int64_t GetFileSize(const wchar_t* path);

// Reads at most maxBytes of the file into out (emptied first). True only when out ends non-empty:
// a missing, empty or unreadable file, a null path or a maxBytes of 0 give false with out empty.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes = UINT64_MAX);
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out,
                   uint64_t maxBytes = UINT64_MAX);

// Replaces every '\' by '/' in place.
void NormalizeSlashes(std::wstring& path);

// Appends the base name of every match of pattern (unsorted) to names, which is not emptied.
// True when glob succeeded; a pattern that matches nothing gives false and appends nothing.
bool GlobFileNames(const std::wstring& pattern, std::vector<std::wstring>& names);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_FILE_SYSTEM_H_
