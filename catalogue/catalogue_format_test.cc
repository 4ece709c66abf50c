/*
 * Pins the on-disk layout by building byte images at literal offsets, copying them into the packed
 * structures with memcpy and comparing the fields. The offsets are written as numbers, so a field
 * that moves or changes width fails here even if the format's constants move with it. The version
 * word is checked the same way, from its stored bytes.
 */
#include "catalogue/catalogue_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace fennrick {
namespace {

// Writes the low `width` bytes of `value`, lowest first: 0x01020304 with width 4 is stored as 04
// 03 02 01. The caller must have sized `bytes` to hold offset + width.
void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(CatalogueFormatTest, MagicAndVersionWordAsStored) {
  uint8_t stored[8];
  std::memcpy(stored, &kFileMagic, 4);
  std::memcpy(stored + 4, &kCatalogueVersionWord, 4);
  EXPECT_EQ(0, std::memcmp(stored, "QZV\0", 4));
  EXPECT_EQ(kCatalogueVersionWord, 0x00010004u);

  CatalogueHeader header{};
  // Only the first 8 bytes are replaced, enough to show the word stored as 04 00 01 00 read back
  // as two 16-bit fields.
  std::memcpy(&header, stored, sizeof(stored));
  EXPECT_EQ(header.magic, kFileMagic);
  EXPECT_EQ(header.formatVersion, 4);
  EXPECT_EQ(header.signatureScope, 1);
}

// Hand-built little-endian images, one distinct value per field, read through the structures.
TEST(CatalogueFormatTest, HeaderFieldsAtTheirOffsets) {
  std::vector<uint8_t> image(kCatalogueHeaderSize, 0);
  PutLe(image, 0, kFileMagic, 4);
  PutLe(image, 4, 4, 2);
  PutLe(image, 6, 1, 2);
  image[8] = 0x5A;
  // Last byte of the signature field: 8 + 1024 - 1 = 1031, directly before signatureLength.
  image[1031] = 0xA5;
  PutLe(image, 1032, 256, 4);
  PutLe(image, 1036, 756, 4);
  PutLe(image, 1040, 0x01020304, 4);
  PutLe(image, 1044, 592, 4);
  PutLe(image, 1048, 7, 4);

  CatalogueHeader header;
  std::memcpy(&header, image.data(), sizeof(header));
  EXPECT_EQ(header.magic, kFileMagic);
  EXPECT_EQ(header.formatVersion, 4);
  EXPECT_EQ(header.signatureScope, 1);
  EXPECT_EQ(header.signature[0], 0x5A);
  EXPECT_EQ(header.signature[kCatalogueSignatureFieldSize - 1], 0xA5);
  EXPECT_EQ(header.signatureLength, 256u);
  EXPECT_EQ(header.crlLength, 756u);
  EXPECT_EQ(header.compressedLength, 0x01020304u);
  EXPECT_EQ(header.bodyLength, 592u);
  EXPECT_EQ(header.fileCount, 7u);
}

TEST(CatalogueFormatTest, EntryRecordFieldsAtTheirOffsets) {
  // "dir/sub/file.dat", 5242880 bytes: name index 8, two digests.
  const char16_t name[] = u"dir/sub/file.dat";
  std::vector<uint8_t> image(kCatalogueEntryRecordSize, 0);
  PutLe(image, 0, 5242880, 8);
  PutLe(image, 8, 8, 4);
  for (size_t i = 0; name[i] != 0; ++i) PutLe(image, 12 + 2 * i, name[i], 2);
  // The last path unit sits at 12 + 2 * 255 = 522, directly before digestCount at 524.
  PutLe(image, 12 + 2 * (kCataloguePathUnits - 1), u'z', 2);
  PutLe(image, 524, 2, 4);

  CatalogueEntryRecord record;
  std::memcpy(&record, image.data(), sizeof(record));
  EXPECT_EQ(record.size, 5242880u);
  EXPECT_EQ(record.nameIndex, 8u);
  // The conversion stops at the first zero unit, so the 'z' at the end of the field is not part of
  // it.
  EXPECT_EQ(std::u16string(record.path), u"dir/sub/file.dat");
  EXPECT_EQ(record.path[kCataloguePathUnits - 1], u'z');
  EXPECT_EQ(record.digestCount, 2u);
  // 5242880 bytes are 1.25 chunks of 4 MiB, which round up to 2.
  EXPECT_EQ((record.size + kCatalogueChunkSize - 1) / kCatalogueChunkSize, record.digestCount);
}

}  // namespace
}  // namespace fennrick
