/*
 * Turns catalogue records into file entries and checks a file on disk against them. Construction
 * decodes the name, derives the name index and copies the size and digests; the checks afterwards
 * only read the entry. Verification goes from cheap to costly: open the file, compare the size,
 * then hash chunk after chunk and compare digests by index. A chunk that differs is read again by
 * a second reader before the caller's callback is asked, and one that cannot be hashed counts as
 * differing.
 */
#include "catalogue/file_entry.h"

#include <mbedtls/sha256.h>

#include <cstring>
#include <limits>

#include "catalogue/progress.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

uint64_t ReadLittleEndian64(const uint8_t* bytes) {
  uint64_t value = 0;
  // Starts at the highest byte, so the result does not depend on the host's byte order: 02 01
  // followed by six zeros gives 0x0102.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The zero-terminated UTF-16LE name from `offset` on, ending at the record's end when no zero
// unit comes first; a trailing odd byte is no unit.
std::u16string ReadNameFrom(const uint8_t* data, size_t length, size_t offset) {
  std::u16string name;
  if (data == nullptr) return name;
  // Testing at < length first keeps length - at from wrapping when the offset lies beyond a short
  // record; the name is then empty.
  for (size_t at = offset; at < length && length - at >= 2; at += 2) {
    const char16_t unit = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

// The record's name up to its first zero unit, or the whole field when it holds none.
std::u16string RecordName(const CatalogueEntryRecord& record) {
  std::u16string name(kCataloguePathUnits, u'\0');
  std::memcpy(name.data(), &record.path, sizeof(record.path));
  const size_t end = name.find(u'\0');
  if (end != std::u16string::npos) name.resize(end);
  return name;
}

template <size_t kNameOffset>
uint64_t SizeOfView(const SizeAndNameRecordView<kNameOffset>& view) {
  return view.data != nullptr && view.length >= 8 ? ReadLittleEndian64(view.data) : 0;
}

}  // namespace

uint64_t GetFileNameIndex(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos || slash + 1 == path.size()) return 0;
  return slash + 1;
}

FileEntry::FileEntry(const CatalogueEntryRecord& record) {
  SetFromRecord(record.size, RecordName(record));
}

FileEntry::FileEntry(const CatalogueEntryRecord& record, NameLater) : size(record.size) {}

bool FileEntry::SetNameFromRecord(const CatalogueEntryRecord& record) {
  return SetPath(RecordName(record));
}

bool FileEntry::SetPath(const std::u16string& name) {
  const bool converted = utf16_to_wchar(name, path);
  // Taken from whatever the conversion left in path, so the index never belongs to an earlier
  // name; an empty path gives 0.
  nameIndex = GetFileNameIndex(path);
  return converted;
}

FileEntry::FileEntry(const NameAt32RecordView& record) {
  SetFromRecord(SizeOfView(record), ReadNameFrom(record.data, record.length, 32));
}

FileEntry::FileEntry(const NameAt44RecordView& record) {
  SetFromRecord(SizeOfView(record), ReadNameFrom(record.data, record.length, 44));
}

FileEntry::~FileEntry() = default;

void FileEntry::SetFromRecord(uint64_t recordSize, const std::u16string& name) {
  // The result is dropped because the constructors that call this cannot return it; a name that
  // does not convert shows as an empty path.
  SetPath(name);
  size = recordSize;
  sizeOnly = false;
}

CatalogueEntry::CatalogueEntry(const EntryRecordWithDigests& entry)
    : FileEntry(entry.record), record(entry.record), digests(entry.digests) {}

CatalogueEntry::CatalogueEntry(const CatalogueEntryRecord& entryRecord, const uint8_t* digestBytes)
    : FileEntry(entryRecord, NameLater()), record(entryRecord), digests(entryRecord.digestCount) {
  // Without digests data() may be null, which memcpy must not be given even for 0 bytes;
  // digestBytes is then not read.
  if (!digests.empty()) {
    std::memcpy(digests.data(), digestBytes, digests.size() * sizeof(Sha256Digest));
  }
}

CatalogueEntry::~CatalogueEntry() = default;

ResultCode CatalogueEntry::Verify(const wchar_t* filePath, ChunkMismatchCallback callback,
                                  void* callbackData) const {
  if (filePath == nullptr) return kFileVerificationIOError;
  ChunkedFileReader reader(filePath, kReadChunkSize);
  return VerifyContents(reader, callback, callbackData);
}

ResultCode CatalogueEntry::VerifyContents(ChunkedFileReader& reader,
                                          ChunkMismatchCallback callback,
                                          void* callbackData) const {
  if (!reader.Open()) return kFileVerificationIOError;
  const ResultCode sizeResult = reader.CheckFileSize(record.size);
  if (sizeResult != kOk) return sizeResult;
  if (record.size == 0 || sizeOnly) return kOk;
  // A record without digests vouches only for the size.
  const uint64_t digestCount = record.digestCount;
  if (digestCount == 0) return kOk;
  // A reader that declines to start would leave the contents unchecked.
  if (!reader.BeginRead(record.size)) return kFileVerificationIOError;

  // Allows one retry, used up by a failed read and given back only when a chunk matches its digest
  // on the first comparison.
  bool retryRead = true;
  for (uint64_t index = 0; index < digestCount; ++index) {
    uint64_t length = 0;
    const uint8_t* data = nullptr;
    bool read = reader.ReadChunk(length, data);
    if (!read && retryRead && reader.UndoLastRead()) {
      retryRead = false;
      read = reader.ReadChunk(length, data);
    }
    if (!read) return kFileVerificationIOError;

    if (ChunkMatches(index, data, length)) {
      PrintProgress(false);
      retryRead = true;
      continue;
    }
    // Every chunk is compared, also the one after a chunk accepted on the paths below.
    if (!reader.ReallocateBuffer()) return kFileVerificationIOError;
    if (RecheckChunkAt(reader, index)) continue;
    if (callback == nullptr) return kFileVerificationHashMismatch;
    // This variable lives for one turn of the loop, so a callback must copy the value and not keep
    // the pointer.
    const uint64_t position = reader.GetPosition();
    if (!callback(this, &position, callbackData)) return kFileVerificationHashMismatch;
  }
  // Digests that end before the file does leave its last bytes unchecked.
  if (reader.GetPosition() < record.size) return kFileVerificationHashMismatch;
  return kOk;
}

bool CatalogueEntry::RecheckChunk(const ChunkedFileReader& reader, int32_t index) const {
  // Cast to unsigned, -1 would become a huge index; refusing it here also spares a needless read.
  if (index < 0) return false;
  return RecheckChunkAt(reader, static_cast<uint64_t>(index));
}

bool CatalogueEntry::RecheckChunkAt(const ChunkedFileReader& reader, uint64_t index) const {
  const std::wstring filePath = reader.GetPath();
  if (filePath.empty()) return false;
  ChunkedFileReader freshReader(filePath.c_str(), kReadChunkSize);
  if (!freshReader.ResumeFrom(reader)) return false;
  uint64_t length = 0;
  const uint8_t* data = nullptr;
  if (!freshReader.ReadChunk(length, data)) return false;
  return ChunkMatches(index, data, length);
}

bool CatalogueEntry::ChunkMatches(uint64_t index, const uint8_t* data, uint64_t length) const {
  // The record's count and the vector can disagree: with a count of 3 and one digest, index 1 ends
  // here as a mismatch instead of reading past the vector.
  if (index >= digests.size()) return false;
  Sha256Digest digest;
  if (!HashChunk(data, &length, digest)) return false;
  return Sha256DigestEquals(digest, digests[index]);
}

bool HashChunk(const uint8_t* data, const uint64_t* length, Sha256Digest& digest) {
  if (data == nullptr || length == nullptr || *length == 0) return false;
  // Where size_t has 32 bits, the cast below would cut a longer length and hash only part of the
  // data.
  if (*length > std::numeric_limits<size_t>::max()) return false;
  // The local buffer keeps the caller's digest untouched when the hash function fails.
  unsigned char output[kSha256DigestSize];
  if (mbedtls_sha256_ret(data, static_cast<size_t>(*length), output, /*is224=*/0) != 0) {
    return false;
  }
  std::memcpy(digest.bytes, output, sizeof(output));
  return true;
}

bool Sha256DigestEquals(const Sha256Digest& a, const Sha256Digest& b) {
  return std::memcmp(a.bytes, b.bytes, kSha256DigestSize) == 0;
}

}  // namespace fennrick
