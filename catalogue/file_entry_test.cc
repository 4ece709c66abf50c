/*
 * Checks entry construction, verification and hashing against real files in a temporary directory.
 * The helpers build a reproducible file image and the matching record with its digests; a test
 * then changes the record, the file or both, and compares the result code. Tests that need to act
 * in the middle of a verification do so through the mismatch callback, or by opening the reader
 * themselves before the file is replaced. Record decoding and hashing are tested on bytes in
 * memory, without files.
 */
#include "catalogue/file_entry.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// Has to equal the chunk length that verification reads, or the digests made here would not line
// up with the chunks and even an intact file would fail.
constexpr size_t kChunk = 4194304;
// Two full chunks and a half one.
constexpr size_t kThreeChunkFileSize = 2 * kChunk + kChunk / 2;

// A fixed seed gives the same bytes on every run. Unlike a constant fill, the pattern makes the
// chunks differ, which the test that compares chunk 1 with digest 0 depends on.
std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 777;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat quickly: its lowest
    // byte has a period of 256.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Calls the library directly instead of HashChunk, so that an error in HashChunk cannot appear on
// both sides of a comparison.
Sha256Digest DigestOf(const std::string& bytes) {
  Sha256Digest digest{};
  EXPECT_EQ(mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size(), digest.bytes, 0),
            0);
  return digest;
}

void SetName(CatalogueEntryRecord& record, const std::u16string& name) {
  // Clears the field first, so that a shorter name is zero-terminated and keeps nothing of an
  // earlier one. A name that fills the field leaves no zero unit.
  std::memset(&record.path, 0, sizeof(record.path));
  std::memcpy(&record.path, name.data(),
              std::min(name.size(), kCataloguePathUnits) * sizeof(char16_t));
}

// The record and digests the writer would make for `contents`.
EntryRecordWithDigests RecordFor(const std::string& contents, const std::u16string& name = u"f") {
  EntryRecordWithDigests entry;
  entry.record.size = contents.size();
  SetName(entry.record, name);
  // For 10485760 bytes the offsets are 0, 4194304 and 8388608, giving three digests; substr
  // shortens the last piece to 2097152 bytes. Empty contents give no digest.
  for (size_t offset = 0; offset < contents.size(); offset += kChunk) {
    entry.digests.push_back(DigestOf(contents.substr(offset, kChunk)));
  }
  entry.record.digestCount = static_cast<uint32_t>(entry.digests.size());
  return entry;
}

// Works on its own copy. XOR with a nonzero value is sure to change the byte, and at() throws if a
// test names a position outside the contents.
std::string Flip(std::string bytes, size_t at) {
  bytes.at(at) ^= 0x5A;
  return bytes;
}

class FileEntryVerifyTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  std::wstring PathOf(const std::string& name) const { return utf8_to_wchar(dir.Join(name)); }

  ScopedTempDir dir;
};

TEST_F(FileEntryVerifyTest, ResultForFileOnDisk) {
  const std::string good = PatternBytes(kThreeChunkFileSize);
  struct Case {
    const char* name;
    std::string recordedContents;
    // Applied to the record made from recordedContents.
    std::function<void(EntryRecordWithDigests&)> changeRecord;
    bool fileExists;
    std::string diskContents;
    ResultCode expected;
  };
  const auto same = [](EntryRecordWithDigests&) {};
  const bool present = true;
  // Verify gets no callback, so the first confirmed mismatch decides. With one digest too many,
  // the read past the end must count as a mismatch, not an I/O error. With one digest for three
  // chunks, the loop ends at 4194304 of 10485760 bytes, and that shortfall alone fails an intact
  // file. The last case leaves the count at 3 with one stored digest, so chunk 1 has nothing to
  // match.
  const Case cases[] = {
      {"intact file", good, same, present, good, kOk},
      {"changed in the last chunk", good, same, present, Flip(good, 2 * kChunk + 7), kFileVerificationHashMismatch},
      {"changed in the first chunk", good, same, present, Flip(good, 0), kFileVerificationHashMismatch},
      {"shortened", good, same, present, good.substr(0, good.size() - 1), kFileVerificationSizeMismatch},
      {"longer", good, same, present, good + "x", kFileVerificationSizeMismatch},
      {"missing", good, same, false, "", kFileVerificationIOError},
      {"empty entry, empty file", "", same, present, "", kOk},
      {"empty entry, non-empty file", "", same, present, "x", kFileVerificationSizeMismatch},
      {"size-only record: no digests", good,
       [](EntryRecordWithDigests& e) { e.record.digestCount = 0; e.digests.clear(); },
       present, Flip(good, 5), kOk},
      {"one digest more than the size needs", good,
       [](EntryRecordWithDigests& e) { e.record.digestCount += 1; e.digests.push_back(e.digests[0]); },
       present, good, kFileVerificationHashMismatch},
      {"fewer digests than the size needs, intact file", good,
       [](EntryRecordWithDigests& e) { e.record.digestCount = 1; e.digests.resize(1); },
       present, good, kFileVerificationHashMismatch},
      {"fewer digests than the size needs, tail changed", good,
       [](EntryRecordWithDigests& e) { e.record.digestCount = 2; e.digests.resize(2); },
       present, Flip(good, 2 * kChunk + 1), kFileVerificationHashMismatch},
      {"digest vector shorter than its count", good,
       [](EntryRecordWithDigests& e) { e.digests.resize(1); },
       present, good, kFileVerificationHashMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join("file.bin");
    // The cases share one path, so the file of the case before must go, or "missing" would find
    // it. Failure is ignored because the first case has nothing to remove.
    std::remove(path.c_str());
    if (c.fileExists) {
      ASSERT_TRUE(WriteTestFile(path, c.diskContents));
    }
    EntryRecordWithDigests record = RecordFor(c.recordedContents);
    // Has to come before the entry is built, since the entry keeps its own copy of the record and
    // digests.
    c.changeRecord(record);
    const CatalogueEntry entry(record);
    EXPECT_EQ(entry.Verify(utf8_to_wchar(path).c_str(), nullptr, nullptr), c.expected);
  }
}

TEST_F(FileEntryVerifyTest, NullPathIsAnIoError) {
  const CatalogueEntry entry(RecordFor("abc"));
  EXPECT_EQ(entry.Verify(nullptr, nullptr, nullptr), kFileVerificationIOError);
}

// Handed to RecordMismatch as callbackData, so it must outlive the Verify call that uses it.
struct CallbackLog {
  explicit CallbackLog(const FileEntry* entry) : expectedEntry(entry) {}
  const FileEntry* expectedEntry;
  std::vector<uint64_t> positions;
  bool accept = true;
  // Run on the first call, e.g. to change the file while it is being verified.
  std::function<void()> onFirstCall;
};

// A plain function, because ChunkMismatchCallback is a function pointer and cannot hold captures;
// all state comes through `data`.
bool RecordMismatch(const FileEntry* entry, const uint64_t* position, void* data) {
  auto* log = static_cast<CallbackLog*>(data);
  EXPECT_EQ(entry, log->expectedEntry);
  log->positions.push_back(*position);
  // The position is already stored, so a size of 1 marks the first call and the hook runs once per
  // log.
  if (log->positions.size() == 1 && log->onFirstCall) log->onFirstCall();
  return log->accept;
}

// A chunk accepted by the callback does not let the next one pass unchecked.
TEST_F(FileEntryVerifyTest, EveryChunkIsComparedAfterAnAcceptedMismatch) {
  const std::string good = PatternBytes(kThreeChunkFileSize);
  // One changed byte in each of the first two chunks; the third stays intact and must not reach
  // the callback.
  const std::string changed = Flip(Flip(good, 10), kChunk + 10);
  ASSERT_TRUE(WriteTestFile(dir.Join("file.bin"), changed));
  const CatalogueEntry entry(RecordFor(good));

  CallbackLog accepting(&entry);
  // The re-read meets the same changed bytes, so both chunks go to the callback, with the offsets
  // just past them: 4194304 and 8388608.
  EXPECT_EQ(entry.Verify(PathOf("file.bin").c_str(), RecordMismatch, &accepting), kOk);
  EXPECT_EQ(accepting.positions, (std::vector<uint64_t>{kChunk, 2 * kChunk}));

  CallbackLog refusing(&entry);
  refusing.accept = false;
  EXPECT_EQ(entry.Verify(PathOf("file.bin").c_str(), RecordMismatch, &refusing),
            kFileVerificationHashMismatch);
  // Refusing the first chunk ends verification, so the second is never reported.
  EXPECT_EQ(refusing.positions, (std::vector<uint64_t>{kChunk}));
}

// A chunk that matches only on its fresh re-read is accepted, and the chunk after it is still
// compared. The reader is opened on the old file before the new one takes its name: reading goes
// on in the old file, while the re-read opens the path afresh and meets the new one.
TEST_F(FileEntryVerifyTest, EveryChunkIsComparedAfterAChunkAcceptedOnItsReRead) {
  const std::string good = PatternBytes(kThreeChunkFileSize);
  const std::string oldFile = Flip(Flip(good, 10), kChunk + 10);
  struct Case {
    const char* name;
    std::string newFile;
    ResultCode expected;
  };
  // No callback is passed, so a chunk can be accepted only by its re-read. In the second case
  // chunk 0 passes that way and chunk 1 must still fail.
  const Case cases[] = {
      {"both chunks intact on re-read", good, kOk},
      {"second chunk changed on re-read too", Flip(good, kChunk + 10),
       kFileVerificationHashMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join("file.bin");
    const std::string replacement = dir.Join("replacement.bin");
    ASSERT_TRUE(WriteTestFile(path, oldFile));
    ASSERT_TRUE(WriteTestFile(replacement, c.newFile));
    const CatalogueEntry entry(RecordFor(good));

    // VerifyContents opens this reader again. The test has its meaning only if that keeps the file
    // opened here; reading the new file from the start would need no re-read for chunk 0.
    ChunkedFileReader reader(utf8_to_wchar(path).c_str(), kReadChunkSize);
    ASSERT_TRUE(reader.Open());
    // On POSIX, rename replaces the name while an already open file keeps its old contents, so the
    // two readers can see different bytes.
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_EQ(entry.VerifyContents(reader, nullptr, nullptr), c.expected);
  }
}

// The file shrinks while it is verified: the next chunk cannot be read, the one retry fails too.
TEST_F(FileEntryVerifyTest, ChunkThatCannotBeReadAfterRetryIsAnIoError) {
  const std::string good = PatternBytes(kThreeChunkFileSize);
  const std::string path = dir.Join("file.bin");
  // Damaging chunk 0 is what gets the callback called, and with it the moment to shrink the file.
  ASSERT_TRUE(WriteTestFile(path, Flip(good, 0)));
  const CatalogueEntry entry(RecordFor(good));

  CallbackLog log(&entry);
  // Leaves 100 bytes after chunk 0, where the second read expects a full chunk. The log accepts by
  // default, so verification goes on to that read.
  log.onFirstCall = [&] { std::filesystem::resize_file(path, kChunk + 100); };
  EXPECT_EQ(entry.Verify(utf8_to_wchar(path).c_str(), RecordMismatch, &log),
            kFileVerificationIOError);
  // A chunk that cannot be read ends verification before the callback is asked about it.
  EXPECT_EQ(log.positions.size(), 1u);
}

TEST_F(FileEntryVerifyTest, RecheckChunkReadsTheReadersLastChunkAfresh) {
  const std::string good = PatternBytes(kThreeChunkFileSize);
  const std::string path = dir.Join("file.bin");
  ASSERT_TRUE(WriteTestFile(path, good));
  const CatalogueEntry entry(RecordFor(good));

  ChunkedFileReader reader(utf8_to_wchar(path).c_str(), kReadChunkSize);
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.BeginRead(good.size()));
  uint64_t size = 0;
  const uint8_t* data = nullptr;
  ASSERT_TRUE(reader.ReadChunk(size, data));
  // The second read makes chunk 1 the last one delivered, which is the chunk RecheckChunk fetches.
  ASSERT_TRUE(reader.ReadChunk(size, data));

  EXPECT_TRUE(entry.RecheckChunk(reader, 1));
  EXPECT_FALSE(entry.RecheckChunk(reader, 0)) << "chunk 1 has not digest 0";
  // Three digests have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_FALSE(entry.RecheckChunk(reader, 3)) << "no such digest";
  EXPECT_FALSE(entry.RecheckChunk(reader, -1));
  ASSERT_TRUE(WriteTestFile(path, Flip(good, kChunk + 3)));
  EXPECT_FALSE(entry.RecheckChunk(reader, 1)) << "the changed bytes are read afresh";
  EXPECT_EQ(reader.GetPosition(), 2 * kChunk) << "the reader is not moved";
}

// Makes FileEntry's protected constructors reachable. Verify exists only because the base class
// declares it pure virtual.
class NamedEntry : public FileEntry {
 public:
  explicit NamedEntry(const CatalogueEntryRecord& record) : FileEntry(record) {}
  explicit NamedEntry(const NameAt32RecordView& record) : FileEntry(record) {}
  explicit NamedEntry(const NameAt44RecordView& record) : FileEntry(record) {}
  ResultCode Verify(const wchar_t*, ChunkMismatchCallback, void*) const override { return kOk; }
};

TEST(FileEntryTest, NameSizeAndNameIndexFromRecord) {
  EntryRecordWithDigests entry = RecordFor("hello", u"dir/sub/file.dat");
  const CatalogueEntry fromCatalogue(entry);
  EXPECT_EQ(fromCatalogue.GetPath(), L"dir/sub/file.dat");
  EXPECT_EQ(fromCatalogue.GetSize(), 5u);
  // "dir/sub/" takes up positions 0 to 7, so the file name starts at 8.
  EXPECT_EQ(fromCatalogue.GetNameIndex(), 8u);
  EXPECT_EQ(fromCatalogue.GetRecord().digestCount, 1u);
  ASSERT_EQ(fromCatalogue.GetDigests().size(), 1u);
  EXPECT_TRUE(Sha256DigestEquals(fromCatalogue.GetDigests()[0], DigestOf("hello")));

  const std::u16string fullField(kCataloguePathUnits, u'n');
  SetName(entry.record, fullField);
  EXPECT_EQ(NamedEntry(entry.record).GetPath(), std::wstring(kCataloguePathUnits, L'n'))
      << "a name filling the field has no zero unit";

  // A name that is not UTF-16 stands for no file: never some other text in its place.
  SetName(entry.record, u"dir/bad\xD800");
  // 0xD800 opens a surrogate pair that the zero unit after it does not complete, so the whole name
  // fails to convert, "dir/" included, and the index falls back to 0.
  const NamedEntry unpaired(entry.record);
  EXPECT_EQ(unpaired.GetPath(), L"");
  EXPECT_EQ(unpaired.GetNameIndex(), 0u);
}

TEST(FileEntryTest, FurtherRecordLayouts) {
  // Size 0x0102 in the first 8 bytes, name at the layout's offset, then bytes that must not show.
  const auto makeRecord = [](size_t nameOffset, const std::u16string& name, bool terminate) {
    std::vector<uint8_t> bytes(nameOffset, 0);
    bytes[0] = 0x02;
    bytes[1] = 0x01;
    for (char16_t unit : name) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // A zero unit ends the name; the 'z' after it would show up in the path if reading went on.
    if (terminate) bytes.insert(bytes.end(), {0, 0, 'z', 0});
    return bytes;
  };
  const std::vector<uint8_t> at32 = makeRecord(32, u"a/bc", true);
  const NamedEntry entry32(NameAt32RecordView{at32.data(), at32.size()});
  EXPECT_EQ(entry32.GetPath(), L"a/bc");
  EXPECT_EQ(entry32.GetSize(), 0x0102u);
  EXPECT_EQ(entry32.GetNameIndex(), 2u);

  // Four units after offset 44 make a record of 52 bytes, and the name must stop there. Its
  // trailing '/' gives name index 0.
  const std::vector<uint8_t> at44 = makeRecord(44, u"x/y/", false);
  const NamedEntry entry44(NameAt44RecordView{at44.data(), at44.size()});
  EXPECT_EQ(entry44.GetPath(), L"x/y/") << "a name without zero unit ends with the record";
  EXPECT_EQ(entry44.GetNameIndex(), 0u);

  // Four bytes are too few for the size field and end before offset 44, so both values fall back
  // to empty without a read past the array.
  const uint8_t tooShort[4] = {1, 2, 3, 4};
  const NamedEntry shortEntry(NameAt44RecordView{tooShort, sizeof(tooShort)});
  EXPECT_EQ(shortEntry.GetSize(), 0u);
  EXPECT_EQ(shortEntry.GetPath(), L"");
}

TEST(FileEntryTest, GetFileNameIndex) {
  struct Case {
    const wchar_t* path;
    uint64_t expected;
  };
  // "/a" tells a slash at position 0, which gives 1, from no slash at all, which gives 0.
  const Case cases[] = {
      {L"dir/sub/file.dat", 8}, {L"file.dat", 0}, {L"dir/", 0}, {L"/a", 1}, {L"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileNameIndex(c.path), c.expected) << wchar_to_utf8(c.path);
  }
}

TEST(HashChunkTest, HashesDataAndRefusesEmptyInput) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // The known SHA-256 of "abc", written out so that this check does not rest on the library's own
  // result as DigestOf does.
  const uint8_t expected[kSha256DigestSize] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  Sha256Digest digest{};
  uint64_t length = sizeof(abc);
  ASSERT_TRUE(HashChunk(abc, &length, digest));
  EXPECT_EQ(std::memcmp(digest.bytes, expected, sizeof(expected)), 0);

  Sha256Digest untouched;
  // A nonzero fill, so that a refused call that cleared the digest would be noticed as well.
  std::memset(untouched.bytes, 0xEE, sizeof(untouched.bytes));
  const Sha256Digest before = untouched;
  uint64_t zero = 0;
  EXPECT_FALSE(HashChunk(abc, &zero, untouched));
  // The length is still 3 here, so the null pointer alone must cause the refusal.
  EXPECT_FALSE(HashChunk(nullptr, &length, untouched));
  EXPECT_FALSE(HashChunk(abc, nullptr, untouched));
  EXPECT_TRUE(Sha256DigestEquals(untouched, before));
}

TEST(HashChunkTest, DigestEqualityComparesAllBytes) {
  Sha256Digest a{};
  Sha256Digest b{};
  EXPECT_TRUE(Sha256DigestEquals(a, b));
  // Only the last byte differs, so a comparison that stopped short would still report equality.
  b.bytes[kSha256DigestSize - 1] = 1;
  EXPECT_FALSE(Sha256DigestEquals(a, b));
}

}  // namespace
}  // namespace fennrick
