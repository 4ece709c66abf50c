// Path texts taken apart without touching the file system: containment, file-name and directory
// parts, extensions, slash normalising, Windows-style prefixes, and the directory of a path.
#ifndef FENNRICK_PLATFORM_PATH_TEXT_H_
#define FENNRICK_PLATFORM_PATH_TEXT_H_

#include <string>

namespace fennrick {

// True when path lies at or below directory: equal texts, or path begins with directory (exact,
// case-sensitive) and the next character of path is '/' unless directory already ends in '/'.
// Only '/' separates. False for an empty directory or one longer than path.
bool IsPathWithin(const std::wstring& path, const std::wstring& directory);

// The part of path after directory into relative, and true, when directory (REQUIRES: ending in
// '/') begins path (exact bytes) and at least one character follows it; else false with
// relative empty.
bool GetPathBelow(const std::string& path, const std::string& directory, std::string& relative);

// True when path, taken as relative to some folder, names something outside it: it begins with
// '/' or one of its '/'-separated parts is "..". Links are not looked at.
bool LeavesItsFolder(const std::wstring& path);

// Wide twin of GetFileNamePart: behind the last '/' or '\'; path itself when there is no
// separator or nothing follows the last one. REQUIRES: path not null.
const wchar_t* GetFileNamePart(const wchar_t* path);

// The text up to and including the last '/' or '\' into directory, when at least one character
// follows that separator; otherwise (and for null) false with directory empty.
bool GetDirectoryPart(const wchar_t* path, std::wstring& directory);

// name receives the whole path; extension the text from its last '.' on (the search does not stop
// at separators), or "" when there is no '.' or it is the last character. Null leaves both as
// they were.
void SplitExtension(const char* path, std::string& name, std::string& extension);
void SplitExtension(const wchar_t* path, std::wstring& name, std::wstring& extension);

// Replaces every '\' by '/' in place.
void NormalizeSlashes(std::string& path);

// True when the first character is '\'.
bool StartsWithBackslash(const std::string& text);
bool StartsWithBackslash(const std::wstring& text);

// True when the second character is ':' (as in "C:\x").
bool HasDriveLetter(const std::string& text);
bool HasDriveLetter(const std::wstring& text);

// Replaces path by its dirname followed by '/': "/usr/lib/x.so" gives "/usr/lib/", "file" gives
// "./" and "/" gives "//". A path of 4096 bytes or more gives false and is left unchanged.
bool ToDirectoryPath(std::string& path);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_PATH_TEXT_H_
