// Placeholder until the catalogue writer lands: HashCatalogue::Create reports that it is missing.
#include "catalogue/catalogue.h"
#include "platform/log.h"

namespace fennrick {

ResultCode HashCatalogue::Create(mbedtls_pk_context&, const std::vector<uint8_t>&,
                                 const std::vector<std::wstring>&, const std::wstring&,
                                 const std::map<std::wstring, std::wstring>&) const {
  Log(1, "HashCatalogue::Create is not built yet.\n");
  return kFennrickSumwrightGenericError;
}

}  // namespace fennrick
