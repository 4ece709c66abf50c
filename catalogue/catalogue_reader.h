// Reading hash catalogues for callers that know the catalogue's file: the same parse as
// HashCatalogue's reader, whose refusal of a damaged entry then names the catalogue.
#ifndef FENNRICK_CATALOGUE_CATALOGUE_READER_H_
#define FENNRICK_CATALOGUE_CATALOGUE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/result_code.h"

namespace fennrick {

// Turns the header and decoded body that HashCatalogue::Parse made into entries, as
// HashCatalogue::ParseEntries does, consuming `headerAndBody`. A record whose name is not valid
// UTF-16 (which the writer never stores) makes the catalogue damaged: kFileInvalid, no entries,
// and a level-1 message naming the record and, unless `catalogueName` is empty, the catalogue.
ResultCode ParseCatalogueEntries(std::vector<uint8_t>&& headerAndBody,
                                 const std::string& catalogueName, CatalogueEntryList& entries);

// HashCatalogue::GetUnverifiedCatalogueFileList of the bytes of the catalogue file
// `catalogueName` (a path as the user gave it), which are freed once the body is decoded.
ResultCode ListCatalogueFile(const HashCatalogue& reader, const std::string& catalogueName,
                             std::vector<uint8_t>&& catalogue, CatalogueEntryList& entries);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CATALOGUE_READER_H_
