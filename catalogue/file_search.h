// File selection for a catalogue made from a configuration file: reads the "search_options"
// section, expands its include or exclude patterns below the game directory and walks the tree
// to list the selected files, each named "./" + path below the game directory.
#ifndef FENNRICK_CATALOGUE_FILE_SEARCH_H_
#define FENNRICK_CATALOGUE_FILE_SEARCH_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/config_file.h"
#include "platform/file_stamp.h"
#include "platform/result_code.h"

namespace fennrick {

class CatalogueGenerator;

// The section that the file search reads, and its keys: the one list that LoadSettings and
// ValidateSearchOptions look the settings up by.
inline constexpr char kSearchOptionsSection[] = "search_options";
inline constexpr char kWorkingDirectoryKey[] = "working_directory";  // read only to refuse it
inline constexpr char kExcludeSizeThresholdKey[] = "exclude_size_threshold";
inline constexpr char kIncludePathsKey[] = "include_paths";
inline constexpr char kExcludePathsKey[] = "exclude_paths";
inline constexpr char kExcludeExtensionsKey[] = "exclude_extensions";
inline constexpr char kAliasPathsKey[] = "alias_paths";
inline constexpr char kIgnoreFilesWithoutExtensionKey[] = "ignore_files_without_extension";
inline constexpr std::string_view kSearchOptionsKeyNames[] = {
    kWorkingDirectoryKey, kExcludeSizeThresholdKey, kIncludePathsKey,
    kExcludePathsKey,     kExcludeExtensionsKey,    kAliasPathsKey,
    kIgnoreFilesWithoutExtensionKey,
};
inline constexpr ConfigSectionKeys kSearchOptionsKeys(kSearchOptionsSection,
                                                      kSearchOptionsKeyNames);

// The file search of one generate run. Its owner drives it in this order: LoadSettings,
// ResolvePaths (still in the start directory), AddExclusion for the run's own outputs, then,
// with the game directory as the working directory, GetFileList("./", "*.*") and ExportFileList.
class FileSearch {
 public:
  // `targetDirectory` is the game directory as the owner holds it; the patterns are expanded
  // below it.
  FileSearch(CatalogueGenerator* searchOwner, std::string gameDirectory)
      : owner(searchOwner), targetDirectory(std::move(gameDirectory)) {}
  virtual ~FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // Replaces `files` with the selected files, in the order the walk finds them, each seen by the
  // walk to be a regular file but those that GetNotRegularFiles gives. Exclude mode
  // walks `directory` (ending in '/'); include mode walks the included paths instead. False when
  // a directory or an included path of the selection could not be read (each logged; the walk
  // goes on past it), or when ResolvePaths could not look up an include pattern whole: the list
  // then lacks files that the selection holds.
  virtual bool GetFileList(const std::string& directory, const std::string& pattern,
                           std::vector<std::string>& files) = 0;
  // Replaces `wideFiles` with the files and `wideAliases` with the alias pairs, converted to
  // wide text. False, logged at level 1 with the name's bytes shown, when a file name is not
  // valid UTF-8; the outputs are then incomplete and must not be used.
  virtual bool ExportFileList(const std::vector<std::string>& files,
                              std::vector<std::wstring>& wideFiles,
                              std::map<std::wstring, std::wstring>& wideAliases) const = 0;
  // The files of the last GetFileList that the walk saw to be neither regular files nor
  // directories (a device, pipe or socket that an include pattern named, links followed), so
  // that they are refused without being opened.
  virtual const std::unordered_set<std::string>& GetNotRegularFiles() const = 0;
  virtual std::string GetBaseDirectory() const = 0;
  // Expands the configured patterns. False only in include mode when nothing matched (and no
  // pattern failed to be looked up, which GetFileList reports instead).
  virtual bool ResolvePaths() = 0;
  // Keeps `path`, one of the run's own files, out of the selection in both modes, also when a
  // pattern names it, and with it every other path to the same file (the file that the path
  // leads to when GetFileList runs, if any). REQUIRES: the walk's form ("./" + path below the
  // game directory), or absolute.
  virtual void AddExclusion(const std::string& path) = 0;
  // Takes the settings of the "search_options" section: kOk, or kInitFailedConfig (logged).
  virtual ResultCode LoadSettings(const ConfigSection& section) = 0;
  // AddExclusion for the signing key. Each other path to it that the selection meets is logged
  // with LogPrivateKeyInGameDirectory as it is left out.
  virtual void AddKeyExclusion(const std::string& path) = 0;

  CatalogueGenerator* owner;  // not owned
  const std::string targetDirectory;
};

// The POSIX implementation: glob for the patterns, scandir for the walk. Symbolic links met by
// the walk are neither listed nor followed; a path an include pattern names is taken through
// stat, so a linked file is listed and a linked directory walked.
class PosixFileSearch : public FileSearch {
 public:
  using FileSearch::FileSearch;

  bool GetFileList(const std::string& directory, const std::string& pattern,
                   std::vector<std::string>& files) override;
  bool ExportFileList(const std::vector<std::string>& files, std::vector<std::wstring>& wideFiles,
                      std::map<std::wstring, std::wstring>& wideAliases) const override;
  const std::unordered_set<std::string>& GetNotRegularFiles() const override {
    return notRegularFiles_;
  }
  std::string GetBaseDirectory() const override;
  bool ResolvePaths() override;
  void AddExclusion(const std::string& path) override;
  ResultCode LoadSettings(const ConfigSection& section) override;
  void AddKeyExclusion(const std::string& path) override;

  // Appends to `files` what the walk selects below `path` (ending in '/'). An empty `pattern`
  // marks a path that an include pattern named: a file is listed as it is, with no rule applied
  // but the run's own files (AddExclusion, by name and by identity), and a directory is walked;
  // a named path that is neither is listed all the same and noted in GetNotRegularFiles.
  // Entries are visited in descending byte order of their names; an entry whose type the
  // listing does not report goes by what lstat says of it. The size rule applies to regular
  // files only, and each file it leaves out is a warning. A path that cannot be read, or an
  // entry of unreported type that cannot be examined, is logged and marks the walk as
  // incomplete (GetFileList gives false).
  void RecursePath(const std::string& path, const std::string& pattern,
                   std::vector<std::string>& files);
  // Expands each pattern below the game directory and inserts the matches into `paths` in the
  // walk's form (directories without a trailing '/'). Characters of the game directory never act
  // as glob characters. True when at least one path was found. In include mode a pattern that
  // reaches into a path that cannot be read is logged at level 1 and marks the selection as
  // incomplete (GetFileList gives false).
  bool GlobPaths(std::unordered_set<std::string>& paths,
                 const std::vector<std::string>& patterns);

  std::string baseDirectory;             // always empty
  int64_t sizeThreshold = 1024000000;    // bytes; 0 switches the size rule off
  std::unordered_set<std::string> excludedPaths;
  // The paths given to AddExclusion, lexically normalised ("a//./b" as "a/b", no leading "./"),
  // so that they are recognised however an include pattern spells them.
  std::unordered_set<std::string> ownFiles;
  // Those of ownFiles given to AddKeyExclusion.
  std::unordered_set<std::string> keyFiles;
  std::unordered_set<std::string> includedPaths;
  std::map<std::string, std::string> aliases;  // source text to replacement, '/' separators
  std::vector<std::string> includePatterns;
  std::vector<std::string> excludePatterns;
  std::unordered_set<std::string> excludedExtensions;  // each with its leading '.'
  bool ignoreFilesWithoutExtension = false;

 private:
  // Set by LoadSettings when the section gives "include_paths" rather than "exclude_paths".
  bool includeMode_ = false;
  // Set by RecursePath when a path of the selection could not be read.
  bool walkIncomplete_ = false;
  // Set by GlobPaths when an include pattern could not be looked up whole.
  bool lookupIncomplete_ = false;
  // Listed paths that RecursePath saw to be neither regular files nor directories.
  std::unordered_set<std::string> notRegularFiles_;
  // The files that ownFiles lead to as GetFileList begins, each with whether it is the key.
  std::map<FileIdentity, bool> ownIdentities_;

  bool IsOwnFile(const std::string& path) const;
  // True when `identity` is that of one of the run's own files, which leaves `path` out; a path
  // to the key is logged as such.
  bool IsOwnFileByIdentity(const std::string& path, const FileIdentity& identity) const;
};

// Checks the "search_options" section, logging each warning and the first error. True when the
// section is acceptable: exactly one of the two pattern lists, and "alias_paths" not a list.
bool ValidateSearchOptions(const ConfigSection& section);

// Logs at level 2 that the private key file at `path` (shown with ShowBytes) lies in the game
// directory, is left out of the catalogue and must never ship with the game.
void LogPrivateKeyInGameDirectory(const std::string& path);

// True when `text` is in `set`.
bool SetContains(const std::string& text, const std::unordered_set<std::string>& set);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_FILE_SEARCH_H_
