// The generate action: checks the game directory and the key material, then makes the signed
// catalogue (from the configuration file, or of one target file), the runtime configuration file
// of the game's main catalogue and the certificate copy beside the catalogue.
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_generator.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/client_configuration.h"
#include "catalogue/file_search.h"
#include "catalogue/runtime_configuration.h"
#include "platform/atomic_file.h"
#include "platform/config_file.h"
#include "platform/directory_lock.h"
#include "platform/file_stamp.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/path_text.h"
#include "platform/result_code.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"
#include "tool/application.h"
#include "tool/command_line.h"
#include "tool/result_code_name.h"

namespace fennrick {

namespace {

// Below the game directory; holds the main catalogue, its certificate and "runtime.conf".
constexpr char kCertificateFolder[] = "Ondrafel/Certificates/";
// The output name of the game's main catalogue.
constexpr char kMainOutputName[] = "base";
constexpr int64_t kSupportedConfigVersion = 2;
// The section that LoadConfigFile reads, and its one key.
constexpr char kConfigInfoSection[] = "config_info";
constexpr char kConfigVersionKey[] = "version";
constexpr std::string_view kConfigInfoKeyNames[] = {kConfigVersionKey};
constexpr ConfigSectionKeys kConfigInfoKeys(kConfigInfoSection, kConfigInfoKeyNames);

// Writes the certificate copy whole or not at all, so that a failed copy never leaves a
// truncated certificate where a good one was. Returns `result`, or kCertIOError when the copy
// failed.
ResultCode CopyCertificate(const std::vector<uint8_t>& certificateBytes,
                           const std::string& outputFolder, const std::string& outputName,
                           ResultCode result) {
  const std::string fileName = outputName + ".cer";
  const std::string path = outputFolder + fileName;
  int syncError = 0;
  switch (WriteFileAtomically(path, certificateBytes.data(), certificateBytes.size(),
                              &syncError)) {
    case AtomicWriteResult::kCreateFailed:
      Log(1, "Error copying certificate to working directory - failed to open file.\n");
      return kCertIOError;
    case AtomicWriteResult::kWriteFailed:
      Log(1, "Error copying certificate to working directory - error writing to stream.\n");
      return kCertIOError;
    case AtomicWriteResult::kFolderNotSynced:
      LogFolderNotSynced(path, syncError);
      return kCertIOError;
    case AtomicWriteResult::kOk:
      break;
  }
  Log(3, "[Success] Certificate copied: %s\n", ShowBytes(outputFolder + fileName).c_str());
  return result;
}

// `path` made absolute with its folder resolved through every link and its own name kept, so that
// a link named as the target file is taken by its own name, as the walk of a game directory
// would name it. A path whose last part is ".", ".." or empty is resolved whole. What does not
// exist is put in normal form by its text alone.
std::string ResolveFolderOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return std::string();
  const fs::path name = absolute.filename();
  if (name.empty() || name == "." || name == "..") {
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : resolved.string();
  }
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  if (error) return absolute.lexically_normal().string();
  return (folder / name).string();
}

// Which file stands at `path` now (links followed); the zero identity when none does.
FileIdentity IdentityAt(const std::string& path) {
  FileStamp stamp;
  return ReadFileStamp(path, stamp) ? stamp.identity() : FileIdentity{};
}

// The one file of target-file mode: read where it was typed, stored by its path below the game
// directory (REQUIRES: absolute, with a trailing '/'), however it was typed. kCatalogueError,
// logged, for a path that is not UTF-8, a file outside the game directory, and the private key.
ResultCode NameTargetFile(const std::string& targetFile, const std::string& gameDirectory,
                          const std::string& privateKeyPath, CatalogueFile& file) {
  if (!CheckUtf8Path(targetFile, "The target file's path")) return kCatalogueError;
  std::string relative;
  if (!GetPathBelow(ResolveFolderOf(targetFile), gameDirectory, relative)) {
    Log(1, "[Error] The target file does not lie in the game directory '%s': '%s'.\n",
        ShowBytes(gameDirectory).c_str(), ShowBytes(targetFile).c_str());
    return kCatalogueError;
  }
  // Through a link, the part below the game directory may differ from the text typed.
  if (!CheckUtf8Path(relative, "The target file's path below the game directory")) {
    return kCatalogueError;
  }
  if (IsSameFile(targetFile, privateKeyPath)) {
    Log(1, "[Error] The target file is the private key, which is never catalogued: '%s'.\n",
        ShowBytes(targetFile).c_str());
    return kCatalogueError;
  }
  file.path = utf8_to_wchar(targetFile);
  file.name = utf8_to_wchar(relative);
  return kOk;
}

}  // namespace

ResultCode Application::RunGenerate() {
  Log(3, "Generating signed integrity files for: '%s'.\n", ShowBytes(targetGameDirectory).c_str());

  std::string gameDirectory;
  if (!ResolveDirectoryPath(targetGameDirectory, gameDirectory)) {
    Log(1,
        "The provided target game directory's path couldn't be resolved, please make sure it's a "
        "valid path: '%s'.\n",
        ShowBytes(targetGameDirectory).c_str());
    PrintUsage(false);
    return kCatalogueIOError;
  }
  if (!IsDirectory(gameDirectory)) {
    Log(1,
        "The provided path, when converted to absolute path: '%s', does not point to an existing "
        "directory.\n",
        ShowBytes(gameDirectory).c_str());
    return kCatalogueIOError;
  }
  // The output paths are made of the game directory and the output name and converted for the
  // catalogue writer: text that does not convert would name some other file.
  if (!CheckUtf8Path(gameDirectory, "The game directory's path")) {
    return kInitFailedTargetDirectory;
  }
  if (!CheckUtf8Path(outputName, "The output name")) return kCatalogueIOError;
  // One run per game directory at a time: two would overwrite each other's outputs. Held until
  // this action returns; the lock is on the directory itself, so no lock file is left behind.
  DirectoryLock lock;
  switch (lock.Lock(gameDirectory)) {
    case DirectoryLock::Outcome::kLocked:
      break;
    case DirectoryLock::Outcome::kBusy:
      Log(1,
          "[Error] Another generate run is using the game directory '%s'; run again once it "
          "has finished.\n",
          ShowBytes(gameDirectory).c_str());
      return kInitFailedTargetDirectory;
    case DirectoryLock::Outcome::kFailed:
      // A file system without locks (NFS without a lock manager) or a directory that may be
      // searched but not read: the run goes on unguarded rather than not at all.
      Log(2,
          "[Warning] The game directory cannot be locked, so runs at once are not guarded "
          "there: '%s' (%s).\n",
          ShowBytes(gameDirectory).c_str(), strerror(lock.error()));
      break;
  }
  Log(3, "Using '%s' as working directory.\n", ShowBytes(gameDirectory).c_str());

  // Key material is read without blocking, only from regular files, and within the bounds of
  // its kind; a file refused for any of these is one that cannot be read.
  std::vector<uint8_t> crl;
  if (!crlPath.empty() &&
      ReadBoundedFile(crlPath.c_str(), kMaxCrlFileSize, crl) != BoundedReadResult::kRead) {
    Log(1, "Could not locate the CRL file '%s'\n", ShowBytes(crlPath).c_str());
    return kCertIOError;
  }
  // Its bytes go into the catalogue as they are: a key or a certificate given by mistake would
  // ship inside it.
  if (const int crlResult = crlPath.empty() ? 0 : CheckCrlBytes(crl); crlResult != 0) {
    Log(1, "[Error] The CRL file is not a certificate revocation list (DER or PEM): '%s' (%s).\n",
        ShowBytes(crlPath).c_str(), MbedTlsErrorText(crlResult).c_str());
    return kCertIOError;
  }
  std::vector<uint8_t> certificateBytes;
  if (ReadBoundedFile(certificatePath.c_str(), kMaxCertificateFileSize, certificateBytes) !=
      BoundedReadResult::kRead) {
    Log(1, "Failed to read certificate file %s\n", ShowBytes(certificatePath).c_str());
    return kCertIOError;
  }
  if (!FileExists(privateKeyPath.c_str())) {
    Log(1, "Could not locate the private key file '%s'\n", ShowBytes(privateKeyPath).c_str());
    return kPrivateKeyFileMissing;
  }
  const ResultCode keyCode = MapPkError(ParsePrivateKeyFile(privateKey, privateKeyPath.c_str()));
  if (keyCode != kOk) {
    Log(1, "Error reading RSA private key file '%s' (%i).\n", ShowBytes(privateKeyPath).c_str(),
        static_cast<int>(keyCode));
    return keyCode;
  }

  const auto catalogue = std::make_shared<HashCatalogue>(productId);

  if (gameDev) {
    // Development certificates need only parse; no trust check is made.
    if (mbedtls_x509_crt_parse_der(&certificate, certificateBytes.data(),
                                   certificateBytes.size()) < 0) {
      Log(1, "Error parsing certificate file '%s'.\n", ShowBytes(certificatePath).c_str());
      return kCertIOError;
    }
  } else {
    const ResultCode code =
        catalogue->VerifyCertificate(certificateBytes, nullptr, nullptr, certificate);
    if (code != kOk) {
      Log(1, "Error verifying certificate file '%s' (%i).\n", ShowBytes(certificatePath).c_str(),
          static_cast<int>(code));
      Log(1, "Make sure this certificate matches the product ID specified as an argument.\n");
      if (code == kMbedTlsX509VerifyFailed) {
        Log(1,
            "    The chain from this certificate to the game's trusted certificate authority is "
            "not valid.\n    Check that %s is a certificate issued from your game's hash "
            "catalogue CA.\n",
            ShowBytes(certificatePath).c_str());
      }
      return code;
    }
  }

  const ResultCode pairCode = MapX509Error(mbedtls_pk_check_pair(&certificate.pk, &privateKey), 0);
  if (pairCode != kOk) {
    Log(1, "Public key in certificate file %s does not match private key file '%s'.\n",
        ShowBytes(certificatePath).c_str(), ShowBytes(privateKeyPath).c_str());
    return pairCode;
  }

  return WriteCatalogueFiles(catalogue, gameDirectory, crl, certificateBytes);
}

ResultCode Application::WriteCatalogueFiles(const std::shared_ptr<HashCatalogue>& catalogue,
                                            const std::string& gameDirectory,
                                            const std::vector<uint8_t>& crl,
                                            const std::vector<uint8_t>& certificateBytes) {
  std::string outputFolder;
  if (StrEqualNoCase(outputName.c_str(), kMainOutputName)) {
    Log(3, "Generating the game's main catalogue alongside the associated folder structure.\n");
    outputFolder = gameDirectory;
    if (outputFolder.empty() || outputFolder.back() != '/') outputFolder += '/';
    outputFolder += kCertificateFolder;
    Log(5, "Creating output directory: '%s'.\n", ShowBytes(outputFolder).c_str());
    std::vector<UnsyncedFolder> unsynced;
    if (!MakeDirectory(outputFolder.c_str(), true, &unsynced)) {
      Log(1,
          "Failed to create the output directory: '%s', please create the required directory "
          "manually.\n",
          ShowBytes(outputFolder).c_str());
      return kFennrickIOError;
    }
    for (const UnsyncedFolder& folder : unsynced) {
      // A folder that may be searched but not read cannot be opened to be synced; the run goes
      // on, as it does where such a game directory cannot be locked.
      if (folder.error == EACCES) {
        Log(2,
            "[Warning] The new folder's parent folder cannot be read, so it is not synced and "
            "the new folder may not survive a power failure: '%s' (%s).\n",
            ShowBytes(folder.folder).c_str(), strerror(folder.error));
        continue;
      }
      // A new folder that a power cut may take away would take the outputs with it: the run
      // ends as where the folder could not be made, before anything is written into it.
      Log(1,
          "[Error] The new folder is in place, but its parent folder could not be synced, so it "
          "may not survive a power failure: '%s' (%s).\n",
          ShowBytes(folder.folder).c_str(), strerror(folder.error));
      return kFennrickIOError;
    }
  } else {
    Log(2, "Output name defined, please note that the game's main catalogue MUST be base.bin.\n");
  }

  if (GetWorkingDirectory().empty()) {
    Log(1, "Failed to get working directory for current process.\n");
    return kFennrickIOError;
  }

  const std::string catalogueName = outputName + ".bin";
  const std::string cataloguePath = outputFolder + catalogueName;
  // Which file stood at the catalogue's path before it was written: a failed run after which
  // another one stands there has renamed the new catalogue into place.
  FileIdentity earlierCatalogue;
  ResultCode result = kOk;
  if (!targetFile.empty()) {
    earlierCatalogue = IdentityAt(cataloguePath);
    CatalogueFile file;
    result = NameTargetFile(targetFile, gameDirectory, privateKeyPath, file);
    if (result == kOk) {
      result = catalogue->CreateWithNames(privateKey, crl, {file},
                                          utf8_to_wchar(outputFolder) +
                                              utf8_to_wchar(outputName) + L".bin",
                                          {});
    }
  } else {
    CatalogueGenerator generator(catalogue, programPath);
    const ResultCode loaded = LoadConfigFile(configPath);
    if (loaded != kOk) return loaded;
    // Resolved while the start directory, against which the key path was typed, is current.
    std::string keyPath;
    std::string keyBelowGame;
    const bool keyInGame = GetAbsolutePath(privateKeyPath, keyPath) &&
                           GetPathBelow(keyPath, gameDirectory, keyBelowGame);
    const ResultCode initialized = generator.Initialize(configFile, gameDirectory);
    if (initialized != kOk) return initialized;
    if (keyInGame) LogPrivateKeyInGameDirectory(keyPath);
    // Wherever the key lies, a hard link or a link to it in the game directory is the key too.
    if (!keyPath.empty()) generator.AddKeyExclusion(keyPath);

    // Only the exact name makes the runtime configuration file; other spellings of "base" share
    // the main folder but not this file.
    if (outputName == kMainOutputName) {
      if (gameDev || runtimeConfiguration.VerifyCertificate(certificate, productId)) {
        std::cout.put('\n');
        std::cout.flush();
        Log(3, "=======================================\n");
        if (!runtimeConfiguration.Load(configFile)) return kInitFailedConfig;
        const ResultCode written = runtimeConfiguration.WriteFile(privateKey, outputFolder);
        if (written != kOk) return written;
        Log(3, "=======================================\n\n");
      } else {
        Log(3,
            "Will not generate a configuration file as the provided certificate is for a "
            "mod.\n");
      }
    }

    generator.AddExclusion(outputFolder + outputName + ".cer");
    earlierCatalogue = IdentityAt(cataloguePath);
    result = generator.CreateCatalogue(privateKey, crl, cataloguePath);
  }

  if (result == kOk) {
    Log(3, "[Success] QZV Hash Catalogue created: %s\n",
        ShowBytes(outputFolder + catalogueName).c_str());
  } else if (IdentityAt(cataloguePath) != earlierCatalogue) {
    Log(1,
        "The new catalogue file is in place, but it may not survive a power failure. Code %i "
        "(%s).\n",
        static_cast<int>(result), ResultCodeName(result));
  } else {
    Log(1, "No catalogue file was created. Code %i (%s).\n", static_cast<int>(result),
        ResultCodeName(result));
  }
  return CopyCertificate(certificateBytes, outputFolder, outputName, result);
}

ResultCode Application::LoadConfigFile(const std::string& path) {
  // The loader converts the path; text that does not convert would name some other file.
  if (!CheckUtf8Path(path, "The configuration file's path")) return kInitFailedConfig;
  if (!configFile.Load(path)) {
    Log(1, "Could not load or parse the configuration file: '%s'.\n", ShowBytes(path).c_str());
    return kInitFailedConfig;
  }
  // Every section the tool reads, whatever this run reads of them: a slip in the runtime
  // settings is worth telling also on a run that writes no runtime configuration file.
  configFile.WarnUnreadText({kConfigInfoKeys, kSearchOptionsKeys, kRuntimeConfigurationKeys});
  std::string sectionName = kConfigInfoSection;
  const ConfigSection& section = configFile.GetSection(sectionName);
  const auto found = section.integers.find(kConfigVersionKey);
  const int64_t version = found == section.integers.end() ? 1 : found->second;
  if (version != kSupportedConfigVersion) {
    Log(1, "Unsupported config file version: %zu.\n",
        static_cast<size_t>(static_cast<uint64_t>(version)));
    return kInitFailedConfig;
  }
  Log(3, "Using config version: %d.\n", static_cast<int>(version));
  return kOk;
}

}  // namespace fennrick
