/*
 * Builds catalogue bytes without reading any real file. Each entry's size, name and digests are
 * computed from its index alone, so the entry counter and the body builder agree on how large an
 * entry is. A whole file is that body compressed behind a header, which is filled last because it
 * records the compressed length.
 */
#include "bench/catalogue_body.h"

#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/catalogue_format.h"
#include "catalogue/lzw.h"

namespace fennrick::bench {

namespace {

// A fixed pseudo-random sequence, so every run measures the same bytes.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr uint64_t kLargestFile = 12ull * 1024 * 1024;

uint64_t FileSize(uint32_t index) { return Mix(index) % (kLargestFile + 1); }

uint32_t DigestCount(uint64_t size) {
  // Rounds up: with 4 MiB chunks, 5242880 bytes give 2 digests, and an empty file gives 0.
  return static_cast<uint32_t>((size + kCatalogueChunkSize - 1) / kCatalogueChunkSize);
}

}  // namespace

uint32_t EntriesForBodyBytes(size_t bodyBytes) {
  size_t total = 0;
  uint32_t count = 0;
  while (total < bodyBytes) {
    // Every entry adds at least its 528-byte record, so the loop ends; a target of 0 gives 0
    // entries.
    total += kCatalogueEntryRecordSize + kSha256DigestSize * DigestCount(FileSize(count));
    ++count;
  }
  return count;
}

std::vector<uint8_t> MakeCatalogueBody(uint32_t fileCount) {
  std::vector<uint8_t> body;
  for (uint32_t i = 0; i < fileCount; ++i) {
    CatalogueEntryRecord record{};
    record.size = FileSize(i);
    record.digestCount = DigestCount(record.size);
    char name[96];
    const int length =
        std::snprintf(name, sizeof name, "Content/world_%02u/zone_%03u/asset_%06u.pak", i / 10000,
                      (i / 100) % 1000, i);
    for (int c = 0; c < length; ++c) record.path[c] = static_cast<char16_t>(name[c]);
    record.nameIndex = static_cast<uint32_t>(std::string(name).rfind('/') + 1);
    // Kept as an offset, not a pointer, since resize may move the buffer.
    const size_t at = body.size();
    body.resize(at + kCatalogueEntryRecordSize + kSha256DigestSize * record.digestCount);
    std::memcpy(body.data() + at, &record, kCatalogueEntryRecordSize);
    for (uint32_t d = 0; d < record.digestCount; ++d) {
      // The pair of entry and digest index is different for each digest, so no two hash the same
      // input.
      const uint64_t seed[2] = {i, d};
      mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(seed), sizeof seed,
                         body.data() + at + kCatalogueEntryRecordSize + kSha256DigestSize * d, 0);
    }
  }
  return body;
}

std::vector<uint8_t> MakeCatalogueFile(uint32_t fileCount) {
  const std::vector<uint8_t> body = MakeCatalogueBody(fileCount);
  std::vector<uint8_t> file(kCatalogueHeaderSize, 0);
  // Appends after the zeroed header space, hence the subtraction of the header size for
  // compressedLength.
  LzwCompress(body.data(), body.size(), file);
  CatalogueHeader header{};
  header.magic = kFileMagic;
  // 0x00010004 splits into format version 4 and signature scope 1.
  header.formatVersion = static_cast<uint16_t>(kCatalogueVersionWord & 0xFFFFu);
  header.signatureScope = static_cast<uint16_t>(kCatalogueVersionWord >> 16);
  header.crlLength = 0;
  header.compressedLength = static_cast<uint32_t>(file.size() - kCatalogueHeaderSize);
  header.bodyLength = static_cast<uint32_t>(body.size());
  header.fileCount = fileCount;
  std::memcpy(file.data(), &header, sizeof header);
  return file;
}

}  // namespace fennrick::bench
