// One file listed in a hash catalogue, held in memory (name, expected size, chunk digests), and
// its verification against the file on disk; plus chunk hashing and digest comparison, which
// the catalogue writer shares.
#ifndef FENNRICK_CATALOGUE_FILE_ENTRY_H_
#define FENNRICK_CATALOGUE_FILE_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "platform/chunked_file_reader.h"
#include "platform/result_code.h"

namespace fennrick {

class FileEntry;

// One entry as the writer builds it and the reader parses it: the record and its
// record.digestCount digests in chunk order.
struct EntryRecordWithDigests {
  CatalogueEntryRecord record{};
  std::vector<Sha256Digest> digests;
};

// Called by CatalogueEntry::VerifyContents for a chunk whose digest differs also on a fresh
// re-read. `position` is the offset just past that chunk. True accepts the chunk and verification
// goes on; false ends it with kFileVerificationHashMismatch.
using ChunkMismatchCallback = bool (*)(const FileEntry* entry, const uint64_t* position,
                                       void* callbackData);

// Two further record layouts, not used by the catalogue format: the file's size in the first 8
// bytes (little-endian) and a zero-terminated UTF-16LE name `kNameOffset` bytes after the start.
// `data` and `length` span the whole record; a name without zero unit ends with the record.
template <size_t kNameOffset>
struct SizeAndNameRecordView {
  const uint8_t* data = nullptr;
  size_t length = 0;
};
using NameAt32RecordView = SizeAndNameRecordView<32>;
using NameAt44RecordView = SizeAndNameRecordView<44>;

// Position of the first character after the last '/' of `path`; 0 when there is no '/' and
// also when '/' is the last character.
uint64_t GetFileNameIndex(const std::wstring& path);

// A file of a catalogue. Built once and never changed; shared by pointer.
class FileEntry {
 public:
  virtual ~FileEntry();

  // Checks the file at `path` against this entry. kOk, kFileVerificationIOError (null path, the
  // file cannot be opened or read, or it is not a regular file, which is not opened at all),
  // kFileVerificationSizeMismatch or
  // kFileVerificationHashMismatch. May write progress dots to standard output. `callback` and
  // `callbackData` may be null.
  virtual ResultCode Verify(const wchar_t* path, ChunkMismatchCallback callback,
                            void* callbackData) const = 0;

  // The name as the catalogue stores it: relative to the game directory, '/' between its
  // parts, no leading "./". A name that is not valid UTF-16 gives an empty path, which names no
  // file; the catalogue reader refuses a catalogue holding one.
  const std::wstring& GetPath() const { return path; }
  // The expected size in bytes.
  uint64_t GetSize() const { return size; }
  // GetFileNameIndex of the path.
  uint64_t GetNameIndex() const { return nameIndex; }

 protected:
  // The name from record.path up to its first zero unit (the whole field without one).
  explicit FileEntry(const CatalogueEntryRecord& record);
  explicit FileEntry(const NameAt32RecordView& record);
  explicit FileEntry(const NameAt44RecordView& record);

  // Marks a constructor that takes the size from the record but leaves the path empty until
  // SetNameFromRecord.
  struct NameLater {};
  FileEntry(const CatalogueEntryRecord& record, NameLater);
  // Sets the path and its name index from record.path, as the record constructor does. False,
  // with an empty path, when the name is not valid UTF-16.
  bool SetNameFromRecord(const CatalogueEntryRecord& record);

  std::wstring path;
  uint64_t size = 0;
  uint64_t nameIndex = 0;
  // When set, verification ends after the size check. Nothing sets it today.
  bool sizeOnly = false;

 private:
  void SetFromRecord(uint64_t recordSize, const std::u16string& name);
  // The path and its name index from `name`; false, with both empty, when it is not valid UTF-16.
  bool SetPath(const std::u16string& name);
};

// A file entry read from a catalogue: verification compares the file's size and the SHA-256 of
// every chunk with the record and its digests.
class CatalogueEntry : public FileEntry {
 public:
  explicit CatalogueEntry(const EntryRecordWithDigests& entry);
  ~CatalogueEntry() override;

  // Makes a ChunkedFileReader for `path` and runs VerifyContents with it.
  ResultCode Verify(const wchar_t* path, ChunkMismatchCallback callback,
                    void* callbackData) const override;

  // Opens `reader`, checks the size, then reads every chunk once and compares its digest. A
  // failed read is retried once after stepping back. A chunk that does not match is read afresh
  // by a second reader (RecheckChunk) and, if it still differs, goes to the callback or ends
  // verification. A record of size 0, or with no digests, is decided by the size alone; a
  // record with fewer digests than its size needs cannot vouch for the rest of the file and
  // gives kFileVerificationHashMismatch after its digests are compared.
  ResultCode VerifyContents(ChunkedFileReader& reader, ChunkMismatchCallback callback,
                            void* callbackData) const;

  // True when a fresh read, by a new reader, of the chunk that `reader` delivered last has
  // digest number `index`. `reader` is not moved.
  bool RecheckChunk(const ChunkedFileReader& reader, int32_t index) const;

  const CatalogueEntryRecord& GetRecord() const { return record; }
  const std::vector<Sha256Digest>& GetDigests() const { return digests; }

 private:
  friend ResultCode ParseCatalogueEntries(std::vector<uint8_t>&& headerAndBody,
                                          const std::string& catalogueName,
                                          std::vector<std::shared_ptr<CatalogueEntry>>& entries);

  // For the catalogue reader: copies `record` and the record.digestCount digests at
  // `digestBytes` out of the decompressed body, but leaves the name to NameFromRecord, so that
  // the body can be freed before the names are converted and the two never take memory at once.
  CatalogueEntry(const CatalogueEntryRecord& record, const uint8_t* digestBytes);
  // Converts the record's name into the path. Called once, before the entry is handed out.
  // False when the name is not valid UTF-16.
  bool NameFromRecord() { return SetNameFromRecord(record); }

  // RecheckChunk for any chunk index.
  bool RecheckChunkAt(const ChunkedFileReader& reader, uint64_t index) const;
  // Whether digest number `index` exists and equals the SHA-256 of the chunk.
  bool ChunkMatches(uint64_t index, const uint8_t* data, uint64_t length) const;

  CatalogueEntryRecord record;
  std::vector<Sha256Digest> digests;
};

// SHA-256 of `length` bytes at `data` into `digest`. False, leaving `digest` untouched, for a
// null pointer or a length of 0 (or a failure of the hash function).
bool HashChunk(const uint8_t* data, const uint64_t* length, Sha256Digest& digest);

// True when all 32 bytes are equal.
bool Sha256DigestEquals(const Sha256Digest& a, const Sha256Digest& b);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_FILE_ENTRY_H_
