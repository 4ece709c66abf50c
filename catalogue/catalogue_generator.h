// One configuration-mode generate run: reads the search options, makes the game directory the
// working directory, keeps the run's own outputs out of the selection, collects the selected
// files and has the catalogue written from them.
#ifndef FENNRICK_CATALOGUE_CATALOGUE_GENERATOR_H_
#define FENNRICK_CATALOGUE_CATALOGUE_GENERATOR_H_

#include <mbedtls/pk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/file_search.h"
#include "platform/config_file.h"
#include "platform/result_code.h"

namespace fennrick {

// Drives one file search and one catalogue write. Calling order: construct, Initialize once,
// AddExclusion any number of times, CreateCatalogue once. After a non-zero Initialize nothing
// but the destructor is meant to follow.
class CatalogueGenerator {
 public:
  // `catalogue` is shared with the generate action. REQUIRES: not null. `programPath` is the
  // first element of the argument vector; its file-name part is what IsToolInTargetDirectory
  // looks for.
  CatalogueGenerator(std::shared_ptr<HashCatalogue> catalogue, const std::string& programPath);
  ~CatalogueGenerator();
  CatalogueGenerator(const CatalogueGenerator&) = delete;
  CatalogueGenerator& operator=(const CatalogueGenerator&) = delete;

  // Takes the game directory (the action passes it absolute, with a trailing '/'), loads the
  // "search_options" section of `configFile` and expands its patterns in the current directory,
  // warns when the tool's own file lies at the top of the game directory, then makes the game
  // directory the working directory, for the rest of the process. Results: kOk;
  // kInitFailedConfig when the options are refused or include patterns match nothing (the file
  // search logs why); kInitFailedWorkingDirectory, unlogged, when the directory cannot be
  // entered. Only kOk changes the working directory.
  ResultCode Initialize(const ConfigFile& configFile, const std::string& gameDirectory);

  // Keeps `path` (absolute, or relative to the game directory), one of the run's own files, out
  // of the collected files in both modes, also when an include pattern names it, and with it
  // every other path to the same file. Does nothing before Initialize.
  void AddExclusion(const std::string& path);
  // AddExclusion for the signing key (REQUIRES: absolute), wherever it lies; each other path to
  // it that the selection meets is logged with LogPrivateKeyInGameDirectory.
  void AddKeyExclusion(const std::string& path);

  // Collects the selected files, leaving the catalogue itself out, and writes the catalogue at
  // `cataloguePath` with HashCatalogue::CreateFromWalk. `crl` goes unchanged into the CRL block.
  // Results: kCatalogueIOError for an empty path, or (logged) when a directory, an included path
  // or what an include pattern reaches into could not be read, or the catalogue path is not
  // UTF-8; kCatalogueError
  // before Initialize, or (logged) when no file is selected or a file name is not UTF-8; else
  // the writer's result. No catalogue is written unless the writer's result is kOk.
  ResultCode CreateCatalogue(mbedtls_pk_context& privateKey, const std::vector<uint8_t>& crl,
                             const std::string& cataloguePath);

  // The game directory as given to Initialize; empty before.
  std::string GetTargetDirectory() const;
  // True when anything named like the tool's own file exists at the top of the game directory.
  // False when the program path has no file name at all.
  bool IsToolInTargetDirectory() const;
  std::shared_ptr<HashCatalogue> GetCatalogue() const;

 private:
  std::unique_ptr<FileSearch> fileSearch;  // made by Initialize
  std::shared_ptr<HashCatalogue> catalogue;
  std::string targetDirectory;
  std::string toolFileName;
};

// `path` in the form in which the walk names files once `gameDirectory` is the working
// directory: "./" + the path below it. A path under `gameDirectory` (compared byte for byte,
// with a trailing '/') has that part replaced by "./"; any other relative path that does not
// begin with "./" gets "./" in front; an absolute path elsewhere, or one already beginning with
// "./", is returned as it is (no file of the walk carries such a name).
std::string ToWalkForm(const std::string& path, const std::string& gameDirectory);

// chdir on `path`; true when it succeeded.
bool ChangeDirectory(const std::string& path);

// Copies in which every character went through towlower, or every byte through tolower. The
// tool keeps the "C" locale, so only the letters A to Z change.
std::wstring ToLower(const std::wstring& text);
std::string ToLower(const std::string& text);

// Replaces `scratch` by `fileName` and sets `extension` to its text from the last '.' on, or to
// an empty text when it has no '.' or the last '.' ends it. REQUIRES: `fileName` not null.
void AssignFileNameAndExtension(const char* fileName, std::string& scratch,
                                std::string& extension);

// SetContains, the set query of this unit, is declared with the file search
// (catalogue/file_search.h) and shared by both.

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CATALOGUE_GENERATOR_H_
