#include "catalogue/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/directory_entry_type.h"
#include "platform/glob_escape.h"
#include "platform/glob_list.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

constexpr int64_t kBytesPerSizeUnit = 1000000;
constexpr uint64_t kRecommendedMaximumThreshold = 1024;
constexpr uint64_t kRecommendedMinimumThreshold = 10;

// Owns the entries of one scandir listing.
class DirectoryListing {
 public:
  DirectoryListing(dirent** entries, int count) : entries_(entries), count_(count) {}
  ~DirectoryListing() {
    for (int i = 0; i < count_; ++i) free(entries_[i]);
    free(entries_);
  }
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  int count() const { return count_; }
  const dirent& entry(int i) const { return *entries_[i]; }

 private:
  dirent** entries_;
  int count_;
};

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

void ReplaceBackslashes(std::string& text) { std::replace(text.begin(), text.end(), '\\', '/'); }

// `path` lexically normalised: repeated '/' and "." parts dropped, "./a" given as "a".
std::string LexicallyNormal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().generic_string();
}

// The text of `name` from its last '.' on; empty when there is none or it ends the name.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  return name.substr(dot);
}

// A file that the size rule leaves out is not protected, so it is always told.
void LogLeftOutBySize(const std::string& path, int64_t size, int64_t threshold) {
  Log(2,
      "[Warning] File larger than exclude_size_threshold (%" PRId64
      " bytes) left out of the catalogue, unprotected: '%s' (%" PRId64 " bytes).\n",
      threshold, ShowBytes(path).c_str(), size);
}

}  // namespace

bool ValidateSearchOptions(const ConfigSection& section) {
  if (const auto threshold = section.integers.find(kExcludeSizeThresholdKey);
      threshold != section.integers.end()) {
    // Unsigned on purpose: a negative setting counts as too large.
    const uint64_t value = static_cast<uint64_t>(threshold->second);
    if (value > kRecommendedMaximumThreshold) {
      Log(2,
          "exclude_size_threshold exceeds the recommended maximum value of %lu MB, this is very "
          "likely to cause issues for end-users!\n",
          static_cast<unsigned long>(kRecommendedMaximumThreshold));
    } else if (value >= 1 && value < kRecommendedMinimumThreshold) {
      Log(2,
          "exclude_size_threshold is below the recommended minimum value of %lu MB, this is very "
          "likely to cause issues for end-users!\n",
          static_cast<unsigned long>(kRecommendedMinimumThreshold));
    }
  }
  const bool hasExcludePaths = section.lists.count(kExcludePathsKey) != 0;
  const bool hasIncludePaths = section.lists.count(kIncludePathsKey) != 0;
  if (hasExcludePaths && hasIncludePaths) {
    Log(1, "Both include_paths and exclude_paths are specified, only one is allowed.\n");
    return false;
  }
  if (!hasExcludePaths && !hasIncludePaths) {
    Log(1, "Either include_paths or exclude_paths must be specified.\n");
    return false;
  }
  if (section.lists.count(kAliasPathsKey) != 0) {
    Log(1,
        "alias_paths is invalid. It must be in a list & array format( [\"orig1\",\"repl1\"], "
        "[\"orig2\",\"repl2\"] ); ... ).\n");
    return false;
  }
  if (const auto flag = section.booleans.find(kIgnoreFilesWithoutExtensionKey);
      flag != section.booleans.end() && flag->second) {
    Log(2, "ignore_files_without_extension flag has been set.\n");
  }
  return true;
}

ResultCode PosixFileSearch::LoadSettings(const ConfigSection& section) {
  if (!ValidateSearchOptions(section)) return kInitFailedConfig;
  if (section.strings.count(kWorkingDirectoryKey) != 0) {
    Log(1,
        "working_directory found in the .cfg file, please update the file and provide this "
        "through arguments instead.");
    return kInitFailedConfig;
  }
  if (const auto threshold = section.integers.find(kExcludeSizeThresholdKey);
      threshold != section.integers.end()) {
    // Wrapping multiplication: an out-of-range setting gives some threshold, never undefined
    // behaviour.
    sizeThreshold = static_cast<int64_t>(static_cast<uint64_t>(threshold->second) *
                                         static_cast<uint64_t>(kBytesPerSizeUnit));
  }
  if (const auto patterns = section.lists.find(kExcludePathsKey); patterns != section.lists.end()) {
    excludePatterns = patterns->second;
    includeMode_ = false;
  } else {
    includePatterns = section.lists.at(kIncludePathsKey);
    includeMode_ = true;
  }
  if (const auto extensions = section.lists.find(kExcludeExtensionsKey);
      extensions != section.lists.end()) {
    excludedExtensions.insert(extensions->second.begin(), extensions->second.end());
  }
  if (const auto pairs = section.dictionaries.find(kAliasPathsKey);
      pairs != section.dictionaries.end()) {
    for (const auto& [configuredSource, configuredReplacement] : pairs->second) {
      for (const std::string* text : {&configuredSource, &configuredReplacement}) {
        if (text->find("..") != std::string::npos || text->find(':') != std::string::npos) {
          Log(1,
              "alias_paths is invalid. '..' and ':' are not allowed.All paths are relative to "
              "working_directory.\n");
          return kInitFailedConfig;
        }
      }
      // Converted to wide text for the writer, they must convert; no error text may stand in.
      if (!CheckUtf8Path(configuredSource, "An alias_paths text") ||
          !CheckUtf8Path(configuredReplacement, "An alias_paths text")) {
        return kInitFailedConfig;
      }
      std::string source = configuredSource;
      std::string replacement = configuredReplacement;
      ReplaceBackslashes(source);
      ReplaceBackslashes(replacement);
      aliases.emplace(std::move(source), std::move(replacement));  // the first pair wins
    }
  }
  const auto flag = section.booleans.find(kIgnoreFilesWithoutExtensionKey);
  ignoreFilesWithoutExtension = flag != section.booleans.end() && flag->second;
  return kOk;
}

bool PosixFileSearch::ResolvePaths() {
  if (includeMode_) {
    if (!GlobPaths(includedPaths, includePatterns) && !lookupIncomplete_) {
      Log(1, "include_paths was specified but did not match any files.\n");
      return false;
    }
    for (const std::string& path : includedPaths) {
      Log(4, "Excluded path: '%s'\n", ShowBytes(path).c_str());
    }
    return true;
  }
  if (!GlobPaths(excludedPaths, excludePatterns)) {
    Log(2, "exclude_paths was specified but did not match any files.\n");
  }
  for (const std::string& path : excludedPaths) {
    Log(4, "Excluded path: '%s'\n", ShowBytes(path).c_str());
  }
  return true;
}

bool PosixFileSearch::GlobPaths(std::unordered_set<std::string>& paths,
                                const std::vector<std::string>& patterns) {
  std::string base = targetDirectory;
  EnsureTrailingSlash(base);

  // An include pattern must see everything it reaches: what it cannot read would be left out of
  // the catalogue unprotected. An exclude pattern that cannot see a folder leaves out nothing
  // the walk could list without reading that folder itself.
  GlobList list(kGlobKeepOrder | kGlobSkipDotEntries |
                (includeMode_ ? uint32_t{kGlobStopOnError} : uint32_t{0}));
  for (const std::string& pattern : patterns) {
    // Only the configured part is rewritten and acts as a pattern; the game directory's own
    // bytes are kept and matched literally.
    std::string relative = "./" + pattern;
    ReplaceBackslashes(relative);
    if (relative.back() == '/') relative.pop_back();
    const std::string searchText = base + relative;

    // A pattern without '*' or '?' is looked up literally; it needs escaping only when the game
    // directory itself would otherwise make the text a wildcard pattern.
    std::string globText;
    if (HasWildcard(relative)) {
      globText = EscapeGlobPattern(base) + relative;
    } else if (HasWildcard(base)) {
      globText = EscapeGlobPattern(searchText);
    } else {
      globText = searchText;
    }

    Log(5, "GlobPaths: %s.\n", searchText.c_str());
    const int32_t result = list.Glob(globText.c_str());
    if (result == 0) {
      Log(3, "The following matched certain files in the target directory: '%s'.\n",
          ShowBytes(searchText).c_str());
    } else if (result == -2 && includeMode_) {
      Log(1, "[Error] An include pattern cannot be looked up, reading '%s' failed (%s): '%s'.\n",
          ShowBytes(list.readErrorPath).c_str(), strerror(list.readErrorNumber),
          ShowBytes(searchText).c_str());
      lookupIncomplete_ = true;
    } else if (result < 0) {
      Log(2, "Failed to glob path '%s' (Error %i).\n", ShowBytes(searchText).c_str(),
          result);
    } else {
      Log(2, "The following did not match any files, consider removing it: '%s'.\n",
          ShowBytes(searchText).c_str());
    }
  }
  if (list.itemCount == 0) return false;

  list.ToAddressForm();
  for (int32_t i = 0; i < list.itemCount; ++i) {
    const std::string path = list.items[i].text == nullptr ? std::string() : list.items[i].text;
    paths.insert(path.size() <= base.size() ? std::string() : path.substr(base.size()));
  }
  return true;
}

void PosixFileSearch::AddExclusion(const std::string& path) {
  excludedPaths.insert(path);
  ownFiles.insert(LexicallyNormal(path));
}

void PosixFileSearch::AddKeyExclusion(const std::string& path) {
  AddExclusion(path);
  keyFiles.insert(LexicallyNormal(path));
}

bool PosixFileSearch::IsOwnFile(const std::string& path) const {
  return !ownFiles.empty() && ownFiles.count(LexicallyNormal(path)) != 0;
}

bool PosixFileSearch::IsOwnFileByIdentity(const std::string& path,
                                          const FileIdentity& identity) const {
  const auto own = ownIdentities_.find(identity);
  if (own == ownIdentities_.end()) return false;
  if (own->second) {
    std::string base = targetDirectory;
    EnsureTrailingSlash(base);
    LogPrivateKeyInGameDirectory(base + LexicallyNormal(path));
  } else {
    Log(5, "Skipping path by rule exclude_paths: '%s'.\n", path.c_str());
  }
  return true;
}

bool PosixFileSearch::GetFileList(const std::string& directory, const std::string& pattern,
                                  std::vector<std::string>& files) {
  files.clear();
  notRegularFiles_.clear();
  walkIncomplete_ = false;
  // Taken now: the run's outputs of an earlier run are there to be found, or not at all.
  ownIdentities_.clear();
  for (const std::string& path : ownFiles) {
    FileStamp stamp;
    if (ReadFileStamp(path, stamp)) {
      bool& isKey = ownIdentities_[stamp.identity()];
      isKey = isKey || keyFiles.count(path) != 0;
    }
  }
  if (includeMode_) {
    for (const std::string& path : includedPaths) RecursePath(path, std::string(), files);
  } else {
    RecursePath(directory, pattern, files);
  }
  return !walkIncomplete_ && !lookupIncomplete_;
}

void PosixFileSearch::RecursePath(const std::string& path, const std::string& pattern,
                                  std::vector<std::string>& files) {
  std::string directory = path;
  std::string namePattern = pattern;
  if (namePattern.empty()) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
      const unsigned error = static_cast<unsigned>(errno);
      Log(1, "The following path couldn't be opened: '%s'. (%u: %s)\n", ShowBytes(path).c_str(),
          error, strerror(static_cast<int>(error)));
      walkIncomplete_ = true;
      return;
    }
    if (!S_ISDIR(status.st_mode)) {
      // A pattern that names the run's own catalogue, certificate copy or key selects nothing,
      // under whatever name it reaches them.
      if (IsOwnFile(path)) {
        Log(5, "Skipping path by rule exclude_paths: '%s'.\n", path.c_str());
      } else if (!IsOwnFileByIdentity(path, {status.st_dev, status.st_ino})) {
        // Refused by the writer in its turn; it is not opened.
        if (!S_ISREG(status.st_mode)) notRegularFiles_.insert(path);
        files.push_back(path);
      }
      return;
    }
    directory += '/';
    namePattern = "*.*";
  }
  // The name pattern is only shown: every entry of the directory is considered.
  Log(5, "RecursePath '%s%s'.\n", directory.c_str(), namePattern.c_str());

  dirent** entries = nullptr;
  const int count = scandir(directory.c_str(), &entries, nullptr, alphasort);
  if (count < 0) {
    Log(1, "Unable to open '%s'.\n", ShowBytes(directory).c_str());
    walkIncomplete_ = true;
    return;
  }
  const DirectoryListing listing(entries, count);

  for (int i = listing.count() - 1; i >= 0; --i) {
    const dirent& entry = listing.entry(i);
    const std::string name = entry.d_name;
    if (name[0] == '.') continue;

    const std::string entryPath = directory + name;
    // The walk of exclude mode names its entries exactly as the exclusions are given; below a
    // path that an include pattern spells otherwise, only the normal form tells.
    if (excludedPaths.count(entryPath) != 0 || (includeMode_ && IsOwnFile(entryPath))) {
      Log(5, "Skipping path by rule exclude_paths: '%s'.\n", entryPath.c_str());
      continue;
    }
    // Where the listing reports no type, the entry is examined: passing over what cannot be
    // told would leave a whole folder out of the catalogue unseen.
    const DirectoryEntryType type = ResolveEntryType(entry.d_type, entryPath);
    if (type.type == DT_UNKNOWN) {
      Log(1,
          "[Error] Cannot examine a folder entry whose type its listing does not report (%s): "
          "'%s'.\n",
          strerror(type.error), ShowBytes(entryPath).c_str());
      walkIncomplete_ = true;
      continue;
    }
    if (type.type == DT_DIR) {
      RecursePath(entryPath + "/", namePattern, files);
    } else if (type.type == DT_REG) {
      // One look at the file serves the size rule and the identity of the run's own files; an
      // entry already examined needs none. Only files are weighed: a directory's own size says
      // nothing of the files below it.
      struct stat status = type.status;
      bool examined = type.examined;
      if (!examined && (sizeThreshold != 0 || !ownIdentities_.empty())) {
        examined = lstat(entryPath.c_str(), &status) == 0;
      }
      const int64_t size = examined ? static_cast<int64_t>(status.st_size) : 0;
      const std::string extension = ExtensionOf(name);
      if (examined && IsOwnFileByIdentity(entryPath, {status.st_dev, status.st_ino})) {
        // A hard link to one of the run's own files.
      } else if (sizeThreshold != 0 && size > sizeThreshold) {
        LogLeftOutBySize(entryPath, size, sizeThreshold);
      } else if (!extension.empty() && excludedExtensions.count(extension) != 0) {
        Log(5, "Skipping file by rule exclude_extensions: '%s'.\n", name.c_str());
      } else if (extension.empty() && ignoreFilesWithoutExtension) {
        Log(5, "Skipping file by rule ignore_files_without_extensions '%s'.\n", name.c_str());
      } else {
        files.push_back(entryPath);
      }
    }
    // Links, devices, pipes and sockets are passed over.
  }
}

bool PosixFileSearch::ExportFileList(const std::vector<std::string>& files,
                                     std::vector<std::wstring>& wideFiles,
                                     std::map<std::wstring, std::wstring>& wideAliases) const {
  wideFiles.clear();
  wideAliases.clear();
  for (const std::string& file : files) {
    std::wstring wide;
    if (!utf8_to_wchar(file, wide)) {
      LogNotUtf8(file, "A file name");
      return false;
    }
    wideFiles.push_back(std::move(wide));
  }
  // LoadSettings took only pairs that convert.
  for (const auto& [source, replacement] : aliases) {
    wideAliases[utf8_to_wchar(source)] = utf8_to_wchar(replacement);
  }
  return true;
}

std::string PosixFileSearch::GetBaseDirectory() const { return baseDirectory; }

void LogPrivateKeyInGameDirectory(const std::string& path) {
  Log(2,
      "[Warning] A private key lies in the game directory: '%s'. It is left out of the "
      "catalogue and must never ship with the game.\n",
      ShowBytes(path).c_str());
}

bool SetContains(const std::string& text, const std::unordered_set<std::string>& set) {
  return set.count(text) != 0;
}

}  // namespace fennrick
