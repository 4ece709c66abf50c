// The list action: shows the file list of a hash catalogue or the settings of a runtime
// configuration file, checking no signature. The two are told apart by their first word.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/file_entry.h"
#include "catalogue/runtime_configuration.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/result_code.h"
#include "platform/text_encoding.h"
#include "tool/application.h"
#include "tool/result_code_name.h"

namespace fennrick {

ResultCode Application::RunList() {
  Log(3, "Performing list action on: '%s'.\n", listPath.c_str());

  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(listPath.c_str(), bytes)) {
    Log(1, "Could not locate the file on disk: '%s'.\n", listPath.c_str());
    return kCatalogueIOError;
  }
  // Nothing the tool writes is smaller than a catalogue header.
  if (bytes.size() < kCatalogueHeaderSize) return kFileInvalid;

  const uint32_t magic = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
  // A runtime configuration file is stored scrambled, so only a catalogue begins with the magic.
  if (magic == kFileMagic) return ListCatalogueFiles(bytes);
  return runtimeConfiguration.PrintFile(bytes);
}

ResultCode Application::ListCatalogueFiles(const std::vector<uint8_t>& catalogue) {
  const auto hashCatalogue = std::make_shared<HashCatalogue>(std::string());
  CatalogueEntryList entries;
  const ResultCode code = hashCatalogue->GetUnverifiedCatalogueFileList(catalogue, entries);
  if (code != kOk) {
    Log(2, "GetUnverifiedCatalogueFileList() failed. Code %i (%s).\n", static_cast<int>(code),
        ResultCodeName(code));
    return code;
  }
  Log(3, "%zu files in catalogue:\n", entries.size());
  for (const std::shared_ptr<CatalogueEntry>& entry : entries) {
    Log(3, "%s\n", wchar_to_utf8(entry->GetPath()).c_str());
  }
  return kOk;
}

}  // namespace fennrick
