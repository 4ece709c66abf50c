#include "platform/case_insensitive_path_index.h"

#include <dirent.h>

#include <cstring>
#include <cwctype>
#include <memory>

#include "platform/directory_entry_type.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

bool IsDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

bool CaseInsensitivePathIndex::Initialize(const std::wstring& rootPath) {
  if (rootPath.empty() || !entries.empty()) return false;
  root = rootPath;
  EnsureTrailingSlash(root);
  const std::wstring start = root;
  return ScanDirectory(start);
}

bool CaseInsensitivePathIndex::ScanDirectory(const std::wstring& directoryPath) {
  if (directoryPath.empty()) return false;
  std::wstring directory = directoryPath;
  EnsureTrailingSlash(directory);
  const std::string narrowDirectory = wchar_to_utf8(directory);
  DirectoryHandle handle(opendir(narrowDirectory.c_str()));
  if (!handle) return false;

  while (const dirent* entry = readdir(handle.get())) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    // A name without a wide form is left out, never entered under the converter's error text.
    std::wstring name;
    if (!utf8_to_wchar(entry->d_name, name)) continue;
    // Where the listing reports no type, lstat tells; a link to a directory is a link, and an
    // entry that cannot be examined is taken as a file.
    if (ResolveEntryType(entry->d_type, narrowDirectory + entry->d_name).type == DT_DIR) {
      // A subdirectory that cannot be opened is skipped.
      ScanDirectory(directory + name);
      continue;
    }
    const std::wstring relativePath = StripRoot(directory + name);
    if (relativePath.empty()) continue;
    const auto [it, inserted] = entries.try_emplace(MakeKey(relativePath), relativePath);
    if (!inserted) {
      message = L"Two versions of the same file exist: " + relativePath + L".";
      return true;
    }
  }
  return true;
}

bool CaseInsensitivePathIndex::Lookup(const std::wstring& path, std::wstring& spelling) const {
  if (path.empty()) return false;
  spelling.clear();
  const std::wstring relativePath = StripRoot(path);
  if (relativePath.empty()) return false;
  const auto it = entries.find(MakeKey(relativePath));
  if (it == entries.end()) return false;
  spelling = it->second;
  return true;
}

std::wstring CaseInsensitivePathIndex::StripRoot(const std::wstring& path) const {
  if (path.empty() || root.empty()) return std::wstring();
  if (path.starts_with(root)) return path.substr(root.size());
  return path;
}

std::wstring CaseInsensitivePathIndex::MakeKey(const std::wstring& relativePath) {
  std::wstring key = relativePath;
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return key;
}

}  // namespace fennrick
