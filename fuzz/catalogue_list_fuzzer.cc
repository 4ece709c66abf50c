// Fuzzes the catalogue parser behind the list action (GetUnverifiedCatalogueFileList, and the
// listing itself through Application::ListCatalogueFiles) with any bytes, in three forms:
//   1. the input as a catalogue file, as the list action reads it;
//   2. the input with its header's magic, version and lengths made consistent, so that the
//      mutations reach the CRL block and the LZW stream instead of failing the header checks;
//   3. the input taken as a header followed by an uncompressed body, which the harness
//      compresses, so that lying file counts, digest counts, sizes and names reach the record
//      parser directly.
// A parse that succeeds must give exactly the header's file count of entries, each with its
// record's digest count of digests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/file_entry.h"
#include "catalogue/lzw.h"
#include "fuzz/fuzz_support.h"
#include "platform/result_code.h"
#include "tool/application.h"

namespace fennrick {
namespace {

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

constexpr size_t kCrlLengthOffset = offsetof(CatalogueHeader, crlLength);
constexpr size_t kCompressedLengthOffset = offsetof(CatalogueHeader, compressedLength);
constexpr size_t kBodyLengthOffset = offsetof(CatalogueHeader, bodyLength);
constexpr size_t kFileCountOffset = offsetof(CatalogueHeader, fileCount);

void ParseAndCheck(const std::vector<uint8_t>& catalogue) {
  const HashCatalogue hashCatalogue{std::string()};
  CatalogueEntryList entries;
  const ResultCode result = hashCatalogue.GetUnverifiedCatalogueFileList(catalogue, entries);
  if (result == kOk) {
    FENNRICK_FUZZ_CHECK(entries.size() == GetU32(catalogue, kFileCountOffset));
    for (const auto& entry : entries) {
      FENNRICK_FUZZ_CHECK(entry->GetDigests().size() == entry->GetRecord().digestCount);
      FENNRICK_FUZZ_CHECK(entry->GetSize() == entry->GetRecord().size);
    }
  } else {
    FENNRICK_FUZZ_CHECK(entries.empty());
  }
  // The list action's own output of the same bytes, which converts every name for printing.
  Application::Instance().ListCatalogueFiles(catalogue);
}

// Form 2: the header made to pass its checks, the rest of the input left as it is.
std::vector<uint8_t> WithConsistentHeader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> catalogue(data, data + size);
  const uint32_t rest = static_cast<uint32_t>(size - kCatalogueHeaderSize);
  PutU32(catalogue, 0, kFileMagic);
  PutU16(catalogue, 4, static_cast<uint16_t>(kCatalogueVersionWord & 0xFFFFu));
  const uint32_t crlLength = GetU32(catalogue, kCrlLengthOffset) % (rest + 1);
  PutU32(catalogue, kCrlLengthOffset, crlLength);
  PutU32(catalogue, kCompressedLengthOffset, rest - crlLength);
  return catalogue;
}

// Form 3: header (zero-padded when the input is shorter) plus the compressed rest.
std::vector<uint8_t> WithCompressedBody(const uint8_t* data, size_t size) {
  std::vector<uint8_t> catalogue(kCatalogueHeaderSize, 0);
  std::memcpy(catalogue.data(), data, size < kCatalogueHeaderSize ? size : kCatalogueHeaderSize);
  const uint8_t* body = data + kCatalogueHeaderSize;
  const size_t bodySize = size > kCatalogueHeaderSize ? size - kCatalogueHeaderSize : 0;
  if (bodySize > 0) LzwCompress(body, bodySize, catalogue);
  PutU32(catalogue, 0, kFileMagic);
  PutU16(catalogue, 4, static_cast<uint16_t>(kCatalogueVersionWord & 0xFFFFu));
  PutU32(catalogue, kCrlLengthOffset, 0);
  PutU32(catalogue, kCompressedLengthOffset,
         static_cast<uint32_t>(catalogue.size() - kCatalogueHeaderSize));
  // All ones stands for the true body length; any other value lies near it, above or below.
  const uint32_t claimed = GetU32(catalogue, kBodyLengthOffset);
  PutU32(catalogue, kBodyLengthOffset,
         claimed == UINT32_MAX ? static_cast<uint32_t>(bodySize)
                               : claimed % static_cast<uint32_t>(bodySize + 1024));
  return catalogue;
}

}  // namespace
}  // namespace fennrick

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fennrick::fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fennrick;
  ParseAndCheck(std::vector<uint8_t>(data, data + size));
  if (size >= kCatalogueHeaderSize) ParseAndCheck(WithConsistentHeader(data, size));
  ParseAndCheck(WithCompressedBody(data, size));
  return 0;
}
