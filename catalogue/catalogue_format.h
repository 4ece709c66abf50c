// On-disk layout of the hash catalogue (".bin"): constants and the packed, little-endian
// structures shared by the catalogue writer and reader. The file is a CatalogueHeader, the CRL
// block (crlLength bytes), then the LZW-compressed body (compressedLength bytes).
#ifndef FENNRICK_CATALOGUE_CATALOGUE_FORMAT_H_
#define FENNRICK_CATALOGUE_CATALOGUE_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include <mbedtls/pk.h>

#include "platform/chunked_file_reader.h"

namespace fennrick {

// The structures below are the file's bytes as they stand; they are only valid on a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the catalogue structures mirror little-endian file bytes");

// "QZV" and a zero byte, read as one little-endian word. Begins every catalogue and the
// (unscrambled) runtime configuration file.
inline constexpr uint32_t kFileMagic = 0x00565A51u;

// Written whole at header offset 4: format version in the low half, signature scope in the
// high half. Set by static initialisation before the entry point runs.
extern const uint32_t kCatalogueVersionWord;

inline constexpr size_t kCatalogueHeaderSize = 1052;
inline constexpr size_t kCatalogueEntryRecordSize = 528;
inline constexpr size_t kSha256DigestSize = 32;
inline constexpr size_t kCatalogueSignatureFieldSize = 1024;
// UTF-16 units in CatalogueEntryRecord::path.
inline constexpr size_t kCataloguePathUnits = 256;
// Bytes covered by one digest: the chunk size of the reader that hashes and verifies the files,
// so that writing and verifying cut a file at the same offsets.
inline constexpr uint64_t kCatalogueChunkSize = kReadChunkSize;

// Byte ranges the signature depends on. Scope 1 signs the whole file with
// [kCatalogueSignatureOffset, kCatalogueCrlLengthOffset) zeroed; any other scope signs the
// bytes from kCatalogueCrlLengthOffset to the end of the file.
inline constexpr size_t kCatalogueSignatureOffset = 8;
inline constexpr size_t kCatalogueSignatureLengthOffset = 1032;
inline constexpr size_t kCatalogueCrlLengthOffset = 1036;

// Packed with natural alignment: no padding, yet members can be addressed without unaligned
// pointers. Move these to and from byte buffers with memcpy, never by casting a byte pointer.
struct __attribute__((packed, aligned(4))) CatalogueHeader {
  uint32_t magic;
  uint16_t formatVersion;
  // 1 for every catalogue this system writes; selects the signed bytes.
  uint16_t signatureScope;
  // The first signatureLength bytes are the signature, the rest zero.
  uint8_t signature[kCatalogueSignatureFieldSize];
  // At most kCatalogueSignatureFieldSize in a sound file; a reader must check before use.
  uint32_t signatureLength;
  uint32_t crlLength;
  uint32_t compressedLength;
  // Length of the decompressed body: 528 * fileCount + 32 * (sum of all digestCounts).
  uint32_t bodyLength;
  uint32_t fileCount;
};

// One file of the body; followed directly by its digestCount digests.
struct __attribute__((packed, aligned(8))) CatalogueEntryRecord {
  // Size of the file in bytes when it was hashed.
  uint64_t size;
  // First UTF-16 unit after the last '/' of path, 0 without '/'. Informative only.
  uint32_t nameIndex;
  // UTF-16LE name relative to the game directory, '/'-separated, zero-padded. A name that
  // fills the field has no terminating zero.
  char16_t path[kCataloguePathUnits];
  // ceil(size / kCatalogueChunkSize); 0 for an empty file.
  uint32_t digestCount;
};

// SHA-256 of one chunk, bytes in the order SHA-256 produces them.
struct __attribute__((packed)) Sha256Digest {
  uint8_t bytes[kSha256DigestSize];
};

static_assert(sizeof(CatalogueHeader) == kCatalogueHeaderSize);
static_assert(offsetof(CatalogueHeader, magic) == 0);
static_assert(offsetof(CatalogueHeader, formatVersion) == 4);
static_assert(offsetof(CatalogueHeader, signatureScope) == 6);
static_assert(offsetof(CatalogueHeader, signature) == kCatalogueSignatureOffset);
static_assert(offsetof(CatalogueHeader, signatureLength) == kCatalogueSignatureLengthOffset);
static_assert(offsetof(CatalogueHeader, crlLength) == kCatalogueCrlLengthOffset);
static_assert(offsetof(CatalogueHeader, compressedLength) == 1040);
static_assert(offsetof(CatalogueHeader, bodyLength) == 1044);
static_assert(offsetof(CatalogueHeader, fileCount) == 1048);

static_assert(sizeof(CatalogueEntryRecord) == kCatalogueEntryRecordSize);
static_assert(offsetof(CatalogueEntryRecord, size) == 0);
static_assert(offsetof(CatalogueEntryRecord, nameIndex) == 8);
static_assert(offsetof(CatalogueEntryRecord, path) == 12);
static_assert(offsetof(CatalogueEntryRecord, digestCount) == 524);

static_assert(sizeof(Sha256Digest) == kSha256DigestSize);

// mbedtls_pk_sign writes up to MBEDTLS_PK_SIGNATURE_MAX_SIZE bytes without being told the
// buffer's size: any signature this mbedTLS build can produce must fit the signature field.
static_assert(MBEDTLS_PK_SIGNATURE_MAX_SIZE <= kCatalogueSignatureFieldSize,
              "a signature of this mbedTLS build may not fit the catalogue's signature field");

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_CATALOGUE_FORMAT_H_
