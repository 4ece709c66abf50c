// Placeholder until the catalogue reader lands: both entry points report that they are missing.
#include "catalogue/catalogue.h"
#include "platform/log.h"

namespace fennrick {

ResultCode HashCatalogue::Read(const std::wstring&, const std::vector<uint8_t>*,
                               const std::vector<uint8_t>*, CatalogueEntryList&,
                               std::vector<uint8_t>&, std::vector<uint8_t>&) const {
  Log(1, "HashCatalogue::Read is not built yet.\n");
  return kFennrickSumwrightGenericError;
}

ResultCode HashCatalogue::GetUnverifiedCatalogueFileList(const std::vector<uint8_t>&,
                                                         CatalogueEntryList&) const {
  Log(1, "GetUnverifiedCatalogueFileList is not built yet.\n");
  return kFennrickSumwrightGenericError;
}

}  // namespace fennrick
