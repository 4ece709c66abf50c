#include "catalogue/catalogue_generator.h"

#include <unistd.h>

#include <cctype>
#include <cwctype>
#include <map>
#include <unordered_set>
#include <utility>

#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CatalogueGenerator::CatalogueGenerator(std::shared_ptr<HashCatalogue> sharedCatalogue,
                                       const std::string& programPath)
    : catalogue(std::move(sharedCatalogue)), toolFileName(GetFileNamePart(programPath.c_str())) {}

CatalogueGenerator::~CatalogueGenerator() {
  // The file search goes first: it points back at this generator.
  fileSearch.reset();
}

ResultCode CatalogueGenerator::Initialize(const ConfigFile& configFile,
                                          const std::string& gameDirectory) {
  // The file search expands its patterns below this directory.
  targetDirectory = gameDirectory;
  fileSearch = std::make_unique<PosixFileSearch>(this, targetDirectory);

  std::string sectionName = kSearchOptionsSection;
  const ResultCode loaded = fileSearch->LoadSettings(configFile.GetSection(sectionName));
  if (loaded != kOk) return loaded;
  if (!fileSearch->ResolvePaths()) return kInitFailedConfig;

  if (IsToolInTargetDirectory()) {
    Log(2,
        "It is not recommended to run the Fennrick from the target directory! The tool itself "
        "must not be distributed to end-users!\n");
  }
  if (!SetWorkingDirectory(targetDirectory.c_str())) return kInitFailedWorkingDirectory;
  return kOk;
}

void CatalogueGenerator::AddExclusion(const std::string& path) {
  if (!fileSearch) return;
  fileSearch->AddExclusion(ToWalkForm(path, targetDirectory));
}

void CatalogueGenerator::AddKeyExclusion(const std::string& path) {
  if (!fileSearch) return;
  fileSearch->AddKeyExclusion(ToWalkForm(path, targetDirectory));
}

ResultCode CatalogueGenerator::CreateCatalogue(mbedtls_pk_context& privateKey,
                                               const std::vector<uint8_t>& crl,
                                               const std::string& cataloguePath) {
  if (cataloguePath.empty()) return kCatalogueIOError;
  if (!fileSearch) return kCatalogueError;

  fileSearch->AddExclusion(ToWalkForm(cataloguePath, targetDirectory));
  std::vector<std::string> files;
  // A selection that could not be read whole would give a catalogue that leaves files out
  // unprotected; the file search has logged every path it could not read.
  if (!fileSearch->GetFileList("./", "*.*", files)) return kCatalogueIOError;
  if (files.empty()) {
    Log(1,
        "Cannot create an empty catalogue, at least all executables and libraries must be "
        "included.");
    return kCatalogueError;
  }

  std::vector<std::wstring> wideFiles;
  std::map<std::wstring, std::wstring> wideAliases;
  if (!fileSearch->ExportFileList(files, wideFiles, wideAliases)) return kCatalogueError;
  // The wide list holds every name now; the narrow one is not kept beside it while hashing.
  std::vector<std::string>().swap(files);
  std::wstring wideCataloguePath;
  if (!utf8_to_wchar(cataloguePath, wideCataloguePath)) {
    LogNotUtf8(cataloguePath, "The catalogue path");
    return kCatalogueIOError;
  }
  // What the walk saw each file to be goes with it, so that the writer neither looks at a file
  // again before opening it nor opens what is not a regular file.
  std::unordered_set<std::wstring> notRegularFiles;
  for (const std::string& file : fileSearch->GetNotRegularFiles()) {
    notRegularFiles.insert(utf8_to_wchar(file));
  }
  // The writer opens the path as given: relative paths resolve against the game directory.
  return catalogue->CreateFromWalk(privateKey, crl, wideFiles, notRegularFiles, wideCataloguePath,
                                   wideAliases);
}

std::string CatalogueGenerator::GetTargetDirectory() const { return targetDirectory; }

bool CatalogueGenerator::IsToolInTargetDirectory() const {
  // Without a name the test would find the game directory itself.
  if (toolFileName.empty()) return false;
  std::string path = targetDirectory;
  EnsureTrailingSlash(path);
  path += toolFileName;
  return FileExists(path.c_str());
}

std::shared_ptr<HashCatalogue> CatalogueGenerator::GetCatalogue() const { return catalogue; }

std::string ToWalkForm(const std::string& path, const std::string& gameDirectory) {
  std::string base = gameDirectory;
  EnsureTrailingSlash(base);
  if (!base.empty() && StartsWith(path, base)) return "./" + path.substr(base.size());
  if (!StartsWith(path, "/") && !StartsWith(path, "./")) return "./" + path;
  return path;
}

bool ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::wstring ToLower(const std::wstring& text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return lower;
}

std::string ToLower(const std::string& text) {
  std::string lower(text);
  // tolower is defined only for values of unsigned char (and EOF).
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower;
}

void AssignFileNameAndExtension(const char* fileName, std::string& scratch,
                                std::string& extension) {
  scratch = fileName;
  const size_t dot = scratch.rfind('.');
  if (dot == std::string::npos || dot + 1 == scratch.size()) {
    extension.clear();
  } else {
    extension = scratch.substr(dot);
  }
}

}  // namespace fennrick
