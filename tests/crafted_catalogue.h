// Crafts catalogues that the writer refuses to make: entry names changed inside a catalogue it
// wrote, the body compressed again and, for a signed catalogue, the whole signed anew with a test
// key as the writer would sign it.
#ifndef FENNRICK_TESTS_CRAFTED_CATALOGUE_H_
#define FENNRICK_TESTS_CRAFTED_CATALOGUE_H_

#include <mbedtls/pk.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/lzw.h"
#include "platform/result_code.h"
#include "platform/text_encoding.h"

namespace fennrick::testing {

namespace crafted_catalogue_internal {

inline uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

inline void Put32(std::string& bytes, size_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

}  // namespace crafted_catalogue_internal

// Gives the entries named by the keys of `names` (UTF-16 units, so that names no text converts
// to can be given) the names they map to, each of the same length, and compresses the body
// again. The signature is left as it was, so only a listing still accepts the result. False when
// the catalogue cannot be decoded or a name is not found.
inline bool RenameEntries(std::string& catalogue,
                          const std::map<std::u16string, std::u16string>& names) {
  using crafted_catalogue_internal::Get32;
  using crafted_catalogue_internal::Put32;
  for (const auto& [from, to] : names) {
    if (from.size() != to.size()) return false;
  }
  if (catalogue.size() < kCatalogueHeaderSize) return false;
  const size_t streamStart =
      kCatalogueHeaderSize + Get32(catalogue, offsetof(CatalogueHeader, crlLength));
  const uint32_t bodyLength = Get32(catalogue, offsetof(CatalogueHeader, bodyLength));
  if (catalogue.size() < streamStart) return false;
  std::vector<uint8_t> body;
  LzwDecompress(reinterpret_cast<const uint8_t*>(catalogue.data()) + streamStart,
                catalogue.size() - streamStart, body, bodyLength + 1);
  if (body.size() < bodyLength) return false;
  body.resize(bodyLength);

  size_t renamed = 0;
  for (size_t at = 0; at + kCatalogueEntryRecordSize <= body.size();) {
    CatalogueEntryRecord record;
    std::memcpy(&record, body.data() + at, sizeof record);
    std::u16string stored(record.path, kCataloguePathUnits);
    stored.resize(stored.find(u'\0') == std::u16string::npos ? kCataloguePathUnits
                                                                : stored.find(u'\0'));
    for (const auto& [from, to] : names) {
      if (stored != from) continue;
      std::memcpy(record.path, to.data(), to.size() * sizeof(char16_t));
      std::memcpy(body.data() + at, &record, sizeof record);
      ++renamed;
    }
    at += kCatalogueEntryRecordSize + record.digestCount * sizeof(Sha256Digest);
  }
  if (renamed != names.size()) return false;

  std::vector<uint8_t> stream;
  LzwCompress(body.data(), body.size(), stream);
  catalogue.resize(streamStart);
  catalogue.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  Put32(catalogue, offsetof(CatalogueHeader, compressedLength),
        static_cast<uint32_t>(stream.size()));
  return true;
}

// Signs `catalogue` anew with `key` over the whole file, as the writer does. False when the
// signing fails.
inline bool ResignCatalogue(std::string& catalogue, mbedtls_pk_context& key) {
  std::memset(catalogue.data() + kCatalogueSignatureOffset, 0,
              kCatalogueCrlLengthOffset - kCatalogueSignatureOffset);
  std::vector<uint8_t> signature(kCatalogueSignatureFieldSize);
  size_t length = 0;
  if (GenerateCatalogueSignature(&key, reinterpret_cast<const uint8_t*>(catalogue.data()),
                                 catalogue.size(), signature.data(), signature.size(),
                                 &length) != kOk) {
    return false;
  }
  std::memcpy(catalogue.data() + kCatalogueSignatureOffset, signature.data(), length);
  crafted_catalogue_internal::Put32(catalogue, kCatalogueSignatureLengthOffset,
                                    static_cast<uint32_t>(length));
  return true;
}

// RenameEntries then ResignCatalogue: a signed catalogue holding names the writer itself
// refuses.
inline bool RenameEntriesAndResign(std::string& catalogue,
                                   const std::map<std::u16string, std::u16string>& names,
                                   mbedtls_pk_context& key) {
  return RenameEntries(catalogue, names) && ResignCatalogue(catalogue, key);
}

// The same with names given as UTF-8 text. False also when a name does not convert.
inline bool RenameEntriesAndResign(std::string& catalogue,
                                   const std::map<std::string, std::string>& names,
                                   mbedtls_pk_context& key) {
  std::map<std::u16string, std::u16string> units;
  for (const auto& [from, to] : names) {
    std::wstring fromWide;
    std::wstring toWide;
    std::u16string fromUnits;
    std::u16string toUnits;
    if (!utf8_to_wchar(from, fromWide) || !utf8_to_wchar(to, toWide) ||
        !wchar_to_utf16(fromWide, fromUnits) || !wchar_to_utf16(toWide, toUnits)) {
      return false;
    }
    units[fromUnits] = toUnits;
  }
  return RenameEntriesAndResign(catalogue, units, key);
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_CRAFTED_CATALOGUE_H_
