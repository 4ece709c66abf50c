// The verify action: checks an installed game directory against every catalogue of its
// certificate folder, file by file, logs a summary by result code, then validates the runtime
// configuration file of that folder when there is one.
#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/file_entry.h"
#include "catalogue/runtime_configuration.h"
#include "platform/file_system.h"
#include "platform/glob_escape.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/path_text.h"
#include "platform/result_code.h"
#include "platform/standard_output.h"
#include "platform/text_encoding.h"
#include "tool/application.h"
#include "tool/command_line.h"
#include "tool/result_code_name.h"

namespace fennrick {

namespace {

// Below the game directory; catalogues are also read by this relative path once the game
// directory is the current one.
constexpr wchar_t kCertificateFolder[] = L"Ondrafel/Certificates/";

// The line breaks around the per-file results go out whatever the verbosity.
void WriteLineEnd() {
  std::cout.put('\n');
  std::cout.flush();
  CheckStandardOutput();
}

// The result of a run by its per-file codes: the last file's code when it failed, else the
// smallest failing code counted, else kOk.
ResultCode DecideResult(ResultCode lastCode, const std::map<ResultCode, int32_t>& summary) {
  if (lastCode != kOk) return lastCode;
  for (const auto& [code, count] : summary) {
    if (code != kOk) return code;
  }
  return kOk;
}

// Checks the file of one catalogue entry. A name that is absolute or climbs out with ".." would
// make verification read outside the game directory, so it is refused as a file that cannot be
// read, without being opened.
ResultCode VerifyEntry(const FileEntry& entry) {
  if (LeavesItsFolder(entry.GetPath())) return kFileVerificationIOError;
  return entry.Verify(entry.GetPath().c_str(), nullptr, nullptr);
}

// Validates "runtime.conf" of `certificateFolder` against "base.cer" beside it, parsing the
// certificate into `application.certificate`. Returns `result` unchanged when the file is absent,
// empty or cannot be read (anything but a regular file included), or when it validates; else the
// code of the failure. A file larger than any runtime configuration file is present all the same
// and fails validation without being read.
ResultCode CheckRuntimeConfiguration(Application& application,
                                     const std::wstring& certificateFolder, ResultCode result) {
  const std::wstring runtimePath = certificateFolder + L"runtime.conf";
  std::vector<uint8_t> runtimeBytes;
  const BoundedReadResult runtimeRead =
      ReadBoundedFile(runtimePath.c_str(), kRuntimeConfigurationMaxFileSize, runtimeBytes);
  if (runtimeRead == BoundedReadResult::kUnreadable) return result;

  const std::string runtimePathText = ShowWideText(runtimePath);
  Log(3, "Validating runtime configuration file at: %s\n", runtimePathText.c_str());

  const std::wstring certificatePath = certificateFolder + L"base.cer";
  const std::string certificatePathText = ShowWideText(certificatePath);
  std::vector<uint8_t> certificateBytes;
  if (ReadBoundedFile(certificatePath.c_str(), kMaxCertificateFileSize, certificateBytes) !=
      BoundedReadResult::kRead) {
    Log(1, "Failed to read certificate file %s.\n", certificatePathText.c_str());
    return kCertIOError;
  }
  if (mbedtls_x509_crt_parse_der(&application.certificate, certificateBytes.data(),
                                 certificateBytes.size()) < 0) {
    Log(1, "Error parsing certificate file '%s'.\n", certificatePathText.c_str());
    return kCertIOError;
  }
  if (!application.gameDev && !application.runtimeConfiguration.VerifyCertificate(
                                  application.certificate, application.productId)) {
    Log(1, "Error verifying certificate file '%s'.\n", certificatePathText.c_str());
    return kMbedTlsX509VerifyFailed;
  }
  if (runtimeRead == BoundedReadResult::kTooLarge ||
      !application.runtimeConfiguration.VerifyFile(runtimeBytes, application.certificate)) {
    Log(1, "Validation of runtime configuration failed: '%s'.\n", runtimePathText.c_str());
    return kMbedTlsX509VerifyFailed;
  }
  Log(3, "Successfully validated runtime configuration: '%s'.\n", runtimePathText.c_str());
  return result;
}

}  // namespace

ResultCode Application::RunVerify() {
  std::string gameDirectory;
  if (!ResolveDirectoryPath(verifyDirectory, gameDirectory)) {
    Log(1,
        "The provided working directory path couldn't be resolved, please make sure it's a valid "
        "path: '%s'.\n",
        ShowBytes(verifyDirectory).c_str());
    PrintUsage(false);
    return kFennrickUsageError;
  }
  // Converted below; a path that does not convert would be looked up under other text.
  if (!CheckUtf8Path(gameDirectory, "The game directory's path")) return kFennrickIOError;

  std::wstring certificateFolder = utf8_to_wchar(gameDirectory) + kCertificateFolder;
  NormalizeSlashes(certificateFolder);
  // Wide texts are logged as UTF-8 through "%s": "%ls" converts by the "C" locale, which fails
  // on any character outside ASCII and so would drop the whole message. Every name is shown
  // through ShowBytes, so that a control character in it cannot act on the terminal.
  const std::string certificateFolderText = ShowWideText(certificateFolder);
  if (!IsDirectory(certificateFolder)) {
    Log(1, "The provided path: '%s' does not match with existing directories.\n",
        certificateFolderText.c_str());
    return kFennrickIOError;
  }
  Log(3, "Looking for the catalogue to validate under: '%s'.\n", certificateFolderText.c_str());

  // The folder comes from the user's game directory path: escaped, so that a name such as
  // "My Game [Beta]" is matched literally and only "*.bin" acts as a pattern.
  std::vector<std::wstring> catalogueNames;
  std::vector<std::string> unconvertedNames;
  const bool globbed = GlobFileNames(EscapeGlobPattern(certificateFolder) + L"*.bin",
                                     catalogueNames, unconvertedNames);
  // A catalogue whose name is not UTF-8 could only be looked up under other text, so it is a
  // catalogue that cannot be read, and nothing is verified.
  if (!unconvertedNames.empty()) {
    const std::string shown = ShowBytes(unconvertedNames.front());
    LogNotUtf8(unconvertedNames.front(), "The catalogue's file name");
    Log(1, "Reading the catalogue '%s' file failed. Code %i (%s)\n", shown.c_str(),
        static_cast<int>(kCatalogueIOError), ResultCodeName(kCatalogueIOError));
    return kCatalogueIOError;
  }
  if (!globbed || catalogueNames.empty()) {
    Log(1, "Couldn't find the .bin file under: '%s'.\n", certificateFolderText.c_str());
    return kFennrickIOError;
  }

  if (!SetWorkingDirectory(gameDirectory.c_str())) {
    Log(1, "Failed to set working directory: '%s'.\n", ShowBytes(gameDirectory).c_str());
    return kInitFailedWorkingDirectory;
  }
  Log(3, "Changed working directory to: '%s'.\n", ShowBytes(gameDirectory).c_str());

  const auto catalogue = std::make_shared<HashCatalogue>(productId);
  std::vector<std::shared_ptr<FileEntry>> entries;
  for (const std::wstring& name : catalogueNames) {
    const std::string nameText = ShowWideText(name);
    Log(3, "Reading the contents of: '%s'.\n", nameText.c_str());
    CatalogueEntryList catalogueEntries;
    std::vector<uint8_t> certificateBytes;
    std::vector<uint8_t> crlBlock;
    const ResultCode code = catalogue->Read(kCertificateFolder + name, nullptr, nullptr,
                                            catalogueEntries, certificateBytes, crlBlock);
    if (code != kOk) {
      Log(1, "Reading the catalogue '%s' file failed. Code %i (%s)\n", nameText.c_str(),
          static_cast<int>(code), ResultCodeName(code));
      return code;
    }
    entries.insert(entries.end(), catalogueEntries.begin(), catalogueEntries.end());
    Log(3, "Added %zu file entries from '%s'\n", catalogueEntries.size(), nameText.c_str());
  }

  Log(3, "Will begin the validation of %zu files:\n", entries.size());
  std::map<ResultCode, int32_t> summary;
  ResultCode lastCode = kOk;
  for (const std::shared_ptr<FileEntry>& entry : entries) {
    lastCode = VerifyEntry(*entry);
    WriteLineEnd();
    const std::string path = ShowWideText(entry->GetPath());
    if (lastCode == kOk) {
      Log(3, "[Success] Successfully verified '%s'.", path.c_str());
    } else {
      Log(1, "[Failure] Failed to verify '%s' - Code %i (%s).", path.c_str(),
          static_cast<int>(lastCode), ResultCodeName(lastCode));
    }
    ++summary[lastCode];
  }
  WriteLineEnd();

  {
    // The summary's lines come with no work between them; the batch ends before the runtime
    // configuration file is read.
    LogBatch batch;
    Log(3, "Verification summary:\n");
    Log(3, "=======================================\n");
    for (const auto& [code, count] : summary) {
      Log(3, "Code %i (%s): %i files.\n\n", static_cast<int>(code), ResultCodeName(code),
          static_cast<int>(count));
    }
  }

  const ResultCode result = DecideResult(lastCode, summary);
  return CheckRuntimeConfiguration(*this, certificateFolder, result);
}

}  // namespace fennrick
