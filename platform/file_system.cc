#include "platform/file_system.h"

#include <glob.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/log.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

constexpr size_t kPathBufferSize = 4096;
// realpath writes up to PATH_MAX bytes into its buffer; ours must be at least that large.
static_assert(PATH_MAX <= kPathBufferSize, "realpath buffer too small");

constexpr mode_t kDirectoryMode = 0775;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Frees a glob result on every path.
class GlobResult {
 public:
  GlobResult() = default;
  ~GlobResult() { globfree(&result_); }
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  glob_t* get() { return &result_; }

 private:
  glob_t result_{};
};

}  // namespace

bool GetAbsolutePath(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return false;
  char buffer[kPathBufferSize];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  out = buffer;
  return true;
}

bool ResolveDirectoryPath(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty() || !GetAbsolutePath(path, out)) return false;
  EnsureTrailingSlash(out);
  return true;
}

std::string GetWorkingDirectory() {
  char buffer[kPathBufferSize];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return std::string(buffer);
}

bool SetWorkingDirectory(const char* path) { return chdir(path) == 0; }

bool MakeDirectory(const char* path, bool recursive) {
  if (!recursive) return mkdir(path, kDirectoryMode) == 0;

  // Creates each prefix that ends before a '/'; the text after the last '/' is left alone.
  const std::string whole(path);
  for (size_t slash = whole.find('/'); slash != std::string::npos;
       slash = whole.find('/', slash + 1)) {
    if (slash == 0) continue;
    const std::string prefix = whole.substr(0, slash);
    if (mkdir(prefix.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
      Log(2, "mkdir failed for: '%s' with: %u.\n", prefix.c_str(), static_cast<unsigned>(errno));
    }
  }
  return IsDirectory(whole);
}

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat info;
  return stat(path, &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::wstring& path) { return IsDirectory(wchar_to_utf8(path)); }

const char* GetFileNamePart(const char* path) {
  const char* afterSeparator = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') afterSeparator = p + 1;
  }
  if (afterSeparator == nullptr || *afterSeparator == '\0') return path;
  return afterSeparator;
}

int64_t GetFileSize(const char* path) {
  if (path == nullptr) return 0;
  struct stat info;
  if (stat(path, &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}

int64_t GetFileSize(const wchar_t* path) {
  if (path == nullptr) return 0;
  struct stat info;
  if (stat(wchar_to_utf8(path).c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  if (path == nullptr || maxBytes == 0) return false;
  FileHandle file(fopen(path, "rb"));
  if (!file) return false;

  // A directory opens for reading on Linux, and some file systems report a huge end offset for
  // it; refuse it before that offset could size the buffer.
  struct stat info;
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return false;

  if (fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = ftell(file.get());
  if (size <= 0) return false;

  const uint64_t wanted = static_cast<uint64_t>(size) < maxBytes ? static_cast<uint64_t>(size)
                                                                 : maxBytes;
  out.resize(static_cast<size_t>(wanted));
  rewind(file.get());
  if (fread(out.data(), 1, out.size(), file.get()) < out.size()) out.clear();
  return !out.empty();
}

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  if (path == nullptr || maxBytes == 0) return false;
  return ReadWholeFile(wchar_to_utf8(path).c_str(), out, maxBytes);
}

void NormalizeSlashes(std::wstring& path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
}

bool GlobFileNames(const std::wstring& pattern, std::vector<std::wstring>& names) {
  GlobResult matches;
  if (glob(wchar_to_utf8(pattern).c_str(), GLOB_NOSORT, nullptr, matches.get()) != 0) {
    return false;
  }
  for (size_t i = 0; i < matches.get()->gl_pathc; ++i) {
    // POSIX basename may modify its argument, so it works on a copy.
    std::string match(matches.get()->gl_pathv[i]);
    names.push_back(utf8_to_wchar(basename(match.data())));
  }
  return true;
}

}  // namespace fennrick
