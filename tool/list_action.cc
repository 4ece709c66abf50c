// The list action: shows the file list of a hash catalogue or the settings of a runtime
// configuration file, checking no signature. The two are told apart by their first word.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/file_entry.h"
#include "catalogue/runtime_configuration.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/result_code.h"
#include "tool/application.h"
#include "tool/result_code_name.h"

namespace fennrick {

namespace {

// The first four bytes of `bytes` as one little-endian word. REQUIRES: at least four bytes.
uint32_t ReadMagic(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

ResultCode ReportUnparsedCatalogue(ResultCode code) {
  Log(2, "GetUnverifiedCatalogueFileList() failed. Code %i (%s).\n", static_cast<int>(code),
      ResultCodeName(code));
  return code;
}

}  // namespace

ResultCode Application::RunList() {
  // Every name, and every text the file holds, is shown through ShowBytes: a crafted file must
  // not be able to send control sequences to the terminal or forge log lines.
  Log(3, "Performing list action on: '%s'.\n", ShowBytes(listPath).c_str());

  // The file is read as far as its kind allows: a catalogue as far as its header accounts for,
  // any other file up to the bound of a runtime configuration file. A file that cannot be
  // opened without blocking, is not a regular file, is empty or cannot be read completely gives
  // the same answer as a missing one.
  const auto unreadable = [this] {
    Log(1, "Could not locate the file on disk: '%s'.\n", ShowBytes(listPath).c_str());
    return kCatalogueIOError;
  };
  InputFile file;
  if (!file.Open(listPath.c_str()) || file.GetSize() == 0) return unreadable();
  const uint64_t size = file.GetSize();
  // Nothing the tool writes is smaller than a catalogue header.
  if (size < kCatalogueHeaderSize) return kFileInvalid;
  std::vector<uint8_t> bytes;
  if (!file.ReadInto(bytes, sizeof(uint32_t))) return unreadable();

  // A runtime configuration file is stored scrambled, so only a catalogue begins with the magic.
  if (ReadMagic(bytes) == kFileMagic) {
    const ResultCode read =
        file.SeekTo(0) ? HashCatalogue::ReadCatalogueFile(file, bytes) : kCatalogueIOError;
    if (read == kCatalogueIOError) return unreadable();
    if (read != kOk) return ReportUnparsedCatalogue(read);
    return ListCatalogueFiles(std::move(bytes));
  }

  if (size > kRuntimeConfigurationMaxFileSize) {
    Log(1,
        "The provided file was too large to be a configuration file, file size: %zu, limit: "
        "%zu.\n",
        static_cast<size_t>(size), static_cast<size_t>(kRuntimeConfigurationMaxFileSize));
    return kFileInvalid;
  }
  if (!file.ReadInto(bytes, static_cast<size_t>(size - bytes.size()))) return unreadable();
  return runtimeConfiguration.PrintFile(bytes);
}

ResultCode Application::ListCatalogueFiles(std::vector<uint8_t> catalogue) {
  const auto hashCatalogue = std::make_shared<HashCatalogue>(std::string());
  CatalogueEntryList entries;
  // The listed file is named in the refusal of a damaged entry.
  const ResultCode code =
      ListCatalogueFile(*hashCatalogue, listPath, std::move(catalogue), entries);
  if (code != kOk) return ReportUnparsedCatalogue(code);
  // Nothing but showing the names lies between these lines, so they go out in few writes.
  LogBatch batch;
  Log(3, "%zu files in catalogue:\n", entries.size());
  for (const std::shared_ptr<CatalogueEntry>& entry : entries) {
    Log(3, "%s\n", ShowWideText(entry->GetPath()).c_str());
  }
  return kOk;
}

}  // namespace fennrick
