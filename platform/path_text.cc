/*
 * Works on path texts by searching and comparing characters, and only ToDirectoryPath leaves the
 * splitting to the C library. The containment tests take '/' alone as a separator, while the
 * file-name and directory parts also take '\', so a path with backslashes must go through
 * NormalizeSlashes before its containment is tested.
 */
#include "platform/path_text.h"

#include <libgen.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fennrick {

namespace {

constexpr size_t kPathBufferSize = 4096;

template <typename Char>
bool IsSeparator(Char c) {
  return c == '/' || c == '\\';
}

// Index of the last '/' or '\' of the text, or npos.
template <typename Char>
size_t LastSeparator(const std::basic_string<Char>& text) {
  // find_last_of reads the set as a zero-terminated text, hence the closing 0.
  const Char separators[] = {'/', '\\', 0};
  return text.find_last_of(separators);
}

template <typename Char>
void SplitExtensionOf(const Char* path, std::basic_string<Char>& name,
                      std::basic_string<Char>& extension) {
  if (path == nullptr) return;
  name = path;
  extension.clear();
  const size_t dot = name.rfind(Char('.'));
  // A dot at the very end leaves extension empty: in "name." dot is 4 and the size is 5.
  if (dot != std::basic_string<Char>::npos && dot + 1 < name.size()) {
    extension = name.substr(dot);
  }
}

}  // namespace

bool IsPathWithin(const std::wstring& path, const std::wstring& directory) {
  if (directory.empty() || directory.size() > path.size()) return false;
  if (path == directory) return true;
  // For "a/bc" and "a/b" the character at index 3 is 'c', so a shared prefix alone does not count.
  // When both lengths are equal the index is path.size(), where std::wstring yields a zero
  // character.
  if (directory.back() != L'/' && path[directory.size()] != L'/') return false;
  return path.compare(0, directory.size(), directory) == 0;
}

bool GetPathBelow(const std::string& path, const std::string& directory, std::string& relative) {
  relative.clear();
  // No separator is looked for behind the prefix. Without its final '/', "/games/x" would match
  // "/games/xy/a.so" and give "y/a.so".
  if (directory.empty() || path.size() <= directory.size() ||
      path.compare(0, directory.size(), directory) != 0) {
    return false;
  }
  relative = path.substr(directory.size());
  return true;
}

bool LeavesItsFolder(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return true;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    // The part is compared whole, so "..file" does not match. A ".." counts at any depth, even in
    // "a/../b", which would end inside the folder.
    if (path.compare(start, end - start, L"..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// The result points into the caller's text and is valid no longer than that text.
const wchar_t* GetFileNamePart(const wchar_t* path) {
  const wchar_t* afterSeparator = nullptr;
  for (const wchar_t* p = path; *p != 0; ++p) {
    if (IsSeparator(*p)) afterSeparator = p + 1;
  }
  if (afterSeparator == nullptr || *afterSeparator == 0) return path;
  return afterSeparator;
}

bool GetDirectoryPart(const wchar_t* path, std::wstring& directory) {
  directory.clear();
  if (path == nullptr) return false;
  const std::wstring text(path);
  const size_t separator = LastSeparator(text);
  if (separator == std::wstring::npos || separator + 1 >= text.size()) return false;
  directory = text.substr(0, separator + 1);
  return true;
}

void SplitExtension(const char* path, std::string& name, std::string& extension) {
  SplitExtensionOf(path, name, extension);
}

void SplitExtension(const wchar_t* path, std::wstring& name, std::wstring& extension) {
  SplitExtensionOf(path, name, extension);
}

void NormalizeSlashes(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

bool StartsWithBackslash(const std::string& text) { return !text.empty() && text[0] == '\\'; }

bool StartsWithBackslash(const std::wstring& text) { return !text.empty() && text[0] == L'\\'; }

bool HasDriveLetter(const std::string& text) { return text.size() >= 2 && text[1] == ':'; }

bool HasDriveLetter(const std::wstring& text) { return text.size() >= 2 && text[1] == L':'; }

bool ToDirectoryPath(std::string& path) {
  // A shorter path leaves at least one zero byte behind the copy, which dirname needs as the
  // terminator.
  if (path.size() >= kPathBufferSize) return false;
  // dirname may write into its argument, so it works on a zero-filled copy.
  std::vector<char> buffer(kPathBufferSize, 0);
  memcpy(buffer.data(), path.data(), path.size());
  // dirname may return a pointer into buffer, so its text is copied into path while buffer still
  // lives.
  path = dirname(buffer.data());
  path += '/';
  return true;
}

}  // namespace fennrick
