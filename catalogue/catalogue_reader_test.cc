#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "catalogue/certificate_checks.h"
#include "catalogue/file_entry.h"
#include "catalogue/lzw.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "tests/catalogue_fixture.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::kTestProductId;
using testing::ReadTestFile;
using testing::ScopedTempDir;
using testing::ScopedWorkingDirectory;
using testing::TestKey;
using testing::TestPkiPath;
using testing::WriteTestFile;
using Bytes = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
  const std::string bytes = ReadTestFile(TestPkiPath(name));
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t Get32(const Bytes& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
void Put32(Bytes& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}
void Put16(Bytes& bytes, size_t offset, uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}

constexpr size_t kCrlLength = offsetof(CatalogueHeader, crlLength);
constexpr size_t kCompressedLength = offsetof(CatalogueHeader, compressedLength);
constexpr size_t kBodyLength = offsetof(CatalogueHeader, bodyLength);
constexpr size_t kFileCount = offsetof(CatalogueHeader, fileCount);

// The decoded body of a catalogue, as the decoder yields it (with any extra 0x00).
Bytes DecodedBody(const Bytes& catalogue) {
  Bytes body;
  const size_t start = kCatalogueHeaderSize + Get32(catalogue, kCrlLength);
  LzwDecompress(catalogue.data() + start, catalogue.size() - start, body);
  return body;
}

// Replaces the compressed body and fixes its length field.
void ReplaceStream(Bytes& catalogue, const Bytes& stream) {
  catalogue.resize(kCatalogueHeaderSize + Get32(catalogue, kCrlLength));
  catalogue.insert(catalogue.end(), stream.begin(), stream.end());
  Put32(catalogue, kCompressedLength, static_cast<uint32_t>(stream.size()));
}

// Decodes the body, changes it and stores it compressed again with matching lengths.
void RewriteBody(Bytes& catalogue, const std::function<void(Bytes&)>& change) {
  Bytes body = DecodedBody(catalogue);
  body.resize(Get32(catalogue, kBodyLength));
  change(body);
  Bytes stream;
  LzwCompress(body.data(), body.size(), stream);
  ReplaceStream(catalogue, stream);
  Put32(catalogue, kBodyLength, static_cast<uint32_t>(body.size()));
}

// A good catalogue with its certificate in a temporary folder, which is the working directory,
// signed with the game key.
class CatalogueReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(inFolder_.ok());
    ASSERT_TRUE(key_.ok());
    savedOut_ = std::cout.rdbuf(log_.rdbuf());
    ASSERT_TRUE(WriteTestFile(folder_.Join("mod1.cer"), Fixture("game.cer")));
    ASSERT_TRUE(WriteTestFile(folder_.Join("a"), "alpha"));
    ASSERT_TRUE(WriteTestFile(folder_.Join("dir/b"), "beta"));
  }
  void TearDown() override { std::cout.rdbuf(savedOut_); }

  // Writes a catalogue of `files` at `path` and returns its bytes.
  Bytes Make(const std::vector<std::wstring>& files, const Bytes& crl = {},
             const std::string& path = "mod1.bin") {
    EXPECT_EQ(catalogue_.Create(key_.get(), crl, files, utf8_to_wchar(path), {}), kOk);
    return ToBytes(ReadTestFile(path));
  }
  Bytes MakeGood() { return Make({L"./a", L"./dir/b"}); }

  // Signs the catalogue again under scope 1, as the writer would have signed it.
  void Resign(Bytes& catalogue) {
    std::memset(catalogue.data() + kCatalogueSignatureOffset, 0,
                kCatalogueCrlLengthOffset - kCatalogueSignatureOffset);
    size_t length = 0;
    Bytes signature(kCatalogueSignatureFieldSize);
    ASSERT_EQ(GenerateCatalogueSignature(&key_.get(), catalogue.data(), catalogue.size(),
                                         signature.data(), signature.size(), &length),
              kOk);
    std::memcpy(catalogue.data() + kCatalogueSignatureOffset, signature.data(), length);
    Put32(catalogue, kCatalogueSignatureLengthOffset, static_cast<uint32_t>(length));
  }

  ResultCode Read(const Bytes& catalogue, CatalogueEntryList& entries) {
    EXPECT_TRUE(WriteTestFile(folder_.Join("mod1.bin"), ToText(catalogue)));
    Bytes certificate;
    Bytes crlBlock;
    return catalogue_.Read(L"mod1.bin", nullptr, nullptr, entries, certificate, crlBlock);
  }

  ScopedTempDir folder_{"fennrick-reader"};
  ScopedWorkingDirectory inFolder_{folder_.path()};
  TestKey key_{"game.key"};
  HashCatalogue catalogue_{kTestProductId};
  std::ostringstream log_;
  std::streambuf* savedOut_ = nullptr;
};

TEST_F(CatalogueReaderTest, ReadsBackWhatTheWriterStored) {
  const Bytes crl = ToBytes(Fixture("intermediate.crl"));
  const Bytes withoutCrl = MakeGood();
  const Bytes withCrl = Make({L"./a", L"./dir/b"}, crl);
  EXPECT_EQ(Get32(withoutCrl, kCrlLength), 0u);
  EXPECT_EQ(withoutCrl[kCatalogueHeaderSize], 0x1F);  // the stream right after the header
  EXPECT_EQ(Bytes(withCrl.begin() + kCatalogueHeaderSize,
                  withCrl.begin() + kCatalogueHeaderSize + crl.size()),
            crl);
  EXPECT_NE(Bytes(withCrl.begin() + 8, withCrl.begin() + 1036),
            Bytes(withoutCrl.begin() + 8, withoutCrl.begin() + 1036));

  for (const Bytes* catalogue : {&withoutCrl, &withCrl}) {
    ASSERT_TRUE(WriteTestFile(folder_.Join("mod1.bin"), ToText(*catalogue)));
    CatalogueEntryList entries;
    Bytes certificate;
    Bytes crlBlock;
    ASSERT_EQ(catalogue_.Read(utf8_to_wchar(folder_.Join("mod1.bin")), nullptr, nullptr, entries,
                              certificate, crlBlock),
              kOk);
    EXPECT_EQ(certificate, ToBytes(Fixture("game.cer")));
    EXPECT_EQ(crlBlock, catalogue == &withCrl ? crl : Bytes());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->GetPath(), L"a");
    EXPECT_EQ(entries[0]->GetSize(), 5u);
    EXPECT_EQ(entries[1]->GetPath(), L"dir/b");
    EXPECT_EQ(entries[1]->GetSize(), 4u);
    // The entries verify against the files they were made from.
    EXPECT_EQ(entries[0]->Verify(L"a", nullptr, nullptr), kOk);
    EXPECT_EQ(entries[1]->Verify(L"dir/b", nullptr, nullptr), kOk);
  }
}

// Decoding yields one extra 0x00 after an odd number of codes; both forms read back, and a body
// length one beyond a body decoded without it is refused.
TEST_F(CatalogueReaderTest, BodyReadsBackWithAndWithoutTheExtraZero) {
  bool seen[2] = {false, false};
  for (size_t length = 1; length <= 40 && !(seen[0] && seen[1]); ++length) {
    const std::string name(length, 'n');
    ASSERT_TRUE(WriteTestFile(folder_.Join(name), "contents"));
    const Bytes catalogue = Make({utf8_to_wchar("./" + name)});
    const size_t bodyLength = Get32(catalogue, kBodyLength);
    const size_t decoded = DecodedBody(catalogue).size();
    ASSERT_TRUE(decoded == bodyLength || decoded == bodyLength + 1);
    const bool extraZero = decoded == bodyLength + 1;
    seen[extraZero] = true;
    SCOPED_TRACE(extraZero ? "with the extra 0x00" : "without it");

    CatalogueEntryList entries;
    ASSERT_EQ(Read(catalogue, entries), kOk);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetPath(), utf8_to_wchar(name));
    // The buffer reserved before decoding holds the extra 0x00 too: it is never regrown, which
    // would copy the body and double its memory.
    Bytes headerAndBody;
    Bytes certificate;
    Bytes crlBlock;
    ASSERT_EQ(catalogue_.Parse(std::wstring(), catalogue, /*skipSignatureCheck=*/true, nullptr,
                               nullptr, headerAndBody, certificate, crlBlock),
              kOk);
    EXPECT_EQ(headerAndBody.size(), kCatalogueHeaderSize + decoded);
    EXPECT_LE(headerAndBody.capacity(), kCatalogueHeaderSize + bodyLength + 1);

    Bytes longer = catalogue;
    Put32(longer, kBodyLength, static_cast<uint32_t>(bodyLength + 1));
    Resign(longer);
    EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(longer, entries),
              extraZero ? kOk : kFileInvalid);
    EXPECT_EQ(Read(longer, entries), extraZero ? kOk : kFileInvalid);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

// One damage per row. Rows with `resign` are signed again after the damage, so that
// HashCatalogue::Read reaches the same check as the unverified listing.
TEST_F(CatalogueReaderTest, RefusesDamagedCatalogues) {
  const Bytes good = MakeGood();
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool resign;
    ResultCode expected;
  } kCases[] = {
      {"shorter than the header", [](Bytes& c) { c.resize(kCatalogueHeaderSize - 1); }, false,
       kFileInvalid},
      {"header alone with zero counts",
       [](Bytes& c) {
         c.resize(kCatalogueHeaderSize);
         for (size_t field : {kCrlLength, kCompressedLength, kBodyLength, kFileCount}) {
           Put32(c, field, 0);
         }
       },
       true, kCatalogueError},
      {"header alone, still counting two files",
       [](Bytes& c) {
         c.resize(kCatalogueHeaderSize);
         for (size_t field : {kCrlLength, kCompressedLength, kBodyLength}) Put32(c, field, 0);
       },
       true, kFileInvalid},
      {"wrong magic", [](Bytes& c) { c[0] ^= 1; }, true, kFileInvalid},
      {"format version 3 (invalid, not unsupported)", [](Bytes& c) { Put16(c, 4, 3); }, true,
       kFileInvalid},
      {"one byte appended", [](Bytes& c) { c.push_back(0); }, true, kFileInvalid},
      {"last byte missing", [](Bytes& c) { c.pop_back(); }, true, kFileInvalid},
      {"CRL length one over", [](Bytes& c) { Put32(c, kCrlLength, Get32(c, kCrlLength) + 1); },
       true, kFileInvalid},
      {"CRL and body lengths that add up only in 32 bits",
       [](Bytes& c) {
         Put32(c, kCrlLength, 0xFFFFFFFFu);
         Put32(c, kCompressedLength, Get32(c, kCompressedLength) + 1);
       },
       true, kFileInvalid},
      {"body length two over the decoded body",
       [](Bytes& c) { Put32(c, kBodyLength, Get32(c, kBodyLength) + 2); }, true, kFileInvalid},
      {"body length no stream of this size decodes to",
       [](Bytes& c) { Put32(c, kBodyLength, 0xFFFFFFFFu); }, true, kFileInvalid},
      {"file count zero", [](Bytes& c) { Put32(c, kFileCount, 0); }, true, kCatalogueError},
      {"file count one too many", [](Bytes& c) { Put32(c, kFileCount, 3); }, true, kFileInvalid},
      {"file count far beyond the body", [](Bytes& c) { Put32(c, kFileCount, 0xFFFFFFFFu); }, true,
       kFileInvalid},
      {"digest count one over",
       [](Bytes& c) {
         RewriteBody(
             c, [](Bytes& body) { Put32(body, offsetof(CatalogueEntryRecord, digestCount), 2); });
       },
       true, kFileInvalid},
      {"digest count whose bytes overflow 32 bits",
       [](Bytes& c) {
         RewriteBody(c, [](Bytes& body) {
           Put32(body, offsetof(CatalogueEntryRecord, digestCount), 0x08000000u);
         });
       },
       true, kFileInvalid},
      {"damaged stream (first code 257) empties the body",
       [](Bytes& c) {
         ReplaceStream(c, {0x1F, 0x9D, 0x8C, 0x01, 0x11, 0x00});
       },
       true, kFileInvalid},
      {"stream without its header decodes to nothing",
       [](Bytes& c) { c[kCatalogueHeaderSize] = 0x00; }, true, kFileInvalid},
      {"a name ending in an unpaired surrogate, which the writer never stores",
       [](Bytes& c) {
         RewriteBody(c, [](Bytes& body) {
           Put16(body, offsetof(CatalogueEntryRecord, path) + 2, 0xD800);
         });
       },
       true, kFileInvalid},
  };
  {
    // The good catalogue passes both ways, so each row fails by its own damage.
    CatalogueEntryList entries;
    ASSERT_EQ(catalogue_.GetUnverifiedCatalogueFileList(good, entries), kOk);
    ASSERT_EQ(Read(good, entries), kOk);
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    c.damage(damaged);
    if (c.resign) Resign(damaged);
    CatalogueEntryList entries;
    EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(damaged, entries), c.expected);
    EXPECT_TRUE(entries.empty());
    entries.push_back(nullptr);
    EXPECT_EQ(Read(damaged, entries), c.expected);
    EXPECT_TRUE(entries.empty());
  }
}

// A wide path that has no UTF-8 form names no file: the catalogue cannot be read, and a good
// catalogue planted under the converter's error text is not read in its place.
TEST_F(CatalogueReaderTest, PathWithoutUtf8FormCannotBeRead) {
  const Bytes good = MakeGood();
  ASSERT_TRUE(WriteTestFile(folder_.Join("W2U8_ERROR"), ToText(good)));
  const std::wstring path = std::wstring(L"mod") + static_cast<wchar_t>(0xD800) + L".bin";
  CatalogueEntryList entries;
  Bytes certificate;
  Bytes crlBlock;
  EXPECT_EQ(catalogue_.Read(path, nullptr, nullptr, entries, certificate, crlBlock),
            kCatalogueIOError);
  EXPECT_TRUE(entries.empty());
}

// Damage that only the signature check sees: the catalogue is refused when read, yet it lists,
// since a listing reads neither the signature nor its length.
TEST_F(CatalogueReaderTest, SignatureDamageFailsTheReadButStillLists) {
  const Bytes good = MakeGood();
  // A changed byte of the compressed body that leaves its structure intact.
  Bytes tamperedBody;
  for (size_t at = good.size() - 1; at > kCatalogueHeaderSize + 3; --at) {
    tamperedBody = good;
    tamperedBody[at] ^= 0x01;
    CatalogueEntryList entries;
    if (catalogue_.GetUnverifiedCatalogueFileList(tamperedBody, entries) == kOk) break;
    tamperedBody.clear();
  }
  ASSERT_FALSE(tamperedBody.empty())
      << "no byte of the stream could be changed structurally intact";
  Bytes longSignature = good;
  Put32(longSignature, kCatalogueSignatureLengthOffset, kCatalogueSignatureFieldSize + 1);

  const struct {
    const char* name;
    const Bytes& catalogue;
    ResultCode read;
  } kCases[] = {
      {"a changed byte of the body", tamperedBody, kMbedTlsKeyInvalidPubkey},
      {"a signature length beyond its field", longSignature, kFileInvalid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CatalogueEntryList entries;
    EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(c.catalogue, entries), kOk);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(Read(c.catalogue, entries), c.read);
    EXPECT_TRUE(entries.empty());
  }
}

// In a signed read the signature covers the body length too, so a body length that no stream
// of the stored size decodes to is judged by the signature first, like any other damage; the
// bound still comes before anything is reserved for the body, and a listing, which checks no
// signature, refuses it by the bound.
TEST_F(CatalogueReaderTest, SignatureIsJudgedBeforeTheBodyLengthBound) {
  Bytes damaged = MakeGood();
  Put32(damaged, kBodyLength, 0xFFFFFFFFu);
  CatalogueEntryList entries;
  EXPECT_EQ(Read(damaged, entries), kMbedTlsKeyInvalidPubkey);
  EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(damaged, entries), kFileInvalid);
  Resign(damaged);
  EXPECT_EQ(Read(damaged, entries), kFileInvalid) << "signed as it is, the bound refuses it";
}

// A catalogue file is read header first: one that its header does not account for is refused
// before the rest is read or anything is allocated for it, and only a regular file is opened.
TEST_F(CatalogueReaderTest, ReadCatalogueFileChecksTheHeaderBeforeTheRest) {
  const Bytes good = MakeGood();
  Bytes longer = good;
  longer.push_back(0);
  ASSERT_TRUE(WriteTestFile("good.bin", ToText(good)));
  ASSERT_TRUE(WriteTestFile("longer.bin", ToText(longer)));
  ASSERT_TRUE(WriteTestFile("short.bin", ToText(Bytes(good.begin(), good.begin() + 1051))));
  ASSERT_TRUE(WriteTestFile("empty.bin", ""));
  // 8 GiB that read as zeros: no magic.
  ASSERT_TRUE(testing::MakeSparseFile("zeros.bin", uint64_t{8} << 30));
  // The good header in front of 8 GiB: the lengths it states do not cover the file.
  ASSERT_TRUE(WriteTestFile("claims.bin", ToText(Bytes(good.begin(), good.begin() + 1052))));
  ASSERT_TRUE(testing::MakeSparseFile("claims.bin", uint64_t{8} << 30));

  const struct {
    const char* path;
    ResultCode expected;
  } kCases[] = {
      {"good.bin", kOk},
      {"longer.bin", kFileInvalid},
      {"short.bin", kFileInvalid},
      {"empty.bin", kCatalogueIOError},
      {"zeros.bin", kFileInvalid},
      {"claims.bin", kFileInvalid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    InputFile file;
    ASSERT_TRUE(file.Open(c.path));
    Bytes bytes = {1, 2, 3};
    EXPECT_EQ(HashCatalogue::ReadCatalogueFile(file, bytes), c.expected);
    if (c.expected == kOk) {
      EXPECT_EQ(bytes, good);
    } else {
      EXPECT_TRUE(bytes.empty());
      EXPECT_LE(bytes.capacity(), kCatalogueHeaderSize) << "nothing allocated for the rest";
    }
  }

  // HashCatalogue::Read opens its file the same way: a FIFO is a file that cannot be read.
  ASSERT_TRUE(testing::MakeFifo("mod1.bin"));
  testing::FifoWatchdog watchdog({"mod1.bin"});
  CatalogueEntryList entries;
  Bytes certificate;
  Bytes crlBlock;
  EXPECT_EQ(catalogue_.Read(L"mod1.bin", nullptr, nullptr, entries, certificate, crlBlock),
            kCatalogueIOError);
  watchdog.Stop();
  EXPECT_FALSE(watchdog.Fired()) << "the read blocked on the FIFO";
}

// Buffers handed to the reader are freed as soon as they are consumed: the file's bytes once
// the body is decompressed, the body once every entry holds its record and digests.
TEST_F(CatalogueReaderTest, ConsumedBuffersAreFreed) {
  const Bytes good = MakeGood();
  Bytes handedOver = good;
  CatalogueEntryList entries;
  ASSERT_EQ(catalogue_.GetUnverifiedCatalogueFileList(std::move(handedOver), entries), kOk);
  EXPECT_EQ(handedOver.capacity(), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]->GetPath(), L"dir/b");

  Bytes headerAndBody;
  Bytes certificate;
  Bytes crlBlock;
  ASSERT_EQ(catalogue_.Parse(std::wstring(), good, /*skipSignatureCheck=*/true, nullptr, nullptr,
                             headerAndBody, certificate, crlBlock),
            kOk);
  ASSERT_EQ(HashCatalogue::ParseEntries(std::move(headerAndBody), entries), kOk);
  EXPECT_EQ(headerAndBody.capacity(), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->GetPath(), L"a");
  EXPECT_EQ(entries[0]->GetNameIndex(), 0u);
  EXPECT_EQ(entries[1]->GetNameIndex(), 4u);
}

// Decoding stops once the header's body length (and the one extra 0x00 a stream may add) has
// been produced, so a short stream cannot make the reader allocate thousands of times its size.
// Shown by a stream that runs on past the body and ends in a refused code: read to its end it
// would be refused, cut at the body it lists.
TEST_F(CatalogueReaderTest, DecodingStopsAtTheBodyLength) {
  Bytes catalogue = MakeGood();
  Bytes body = DecodedBody(catalogue);
  body.resize(Get32(catalogue, kBodyLength));
  body.resize(body.size() + 65536, 0);
  Bytes stream;
  LzwCompress(body.data(), body.size(), stream);
  // The stream ends with the closing code 0, whole (an even number of codes) or without its top
  // four bits; complete it, or follow it, with the reserved code 256.
  if ((stream.size() - 3) * 8 % 12 == 0) {
    stream.insert(stream.end(), {0x00, 0x01, 0x10});
  } else {
    stream.push_back(0x01);
  }
  Bytes refused;
  LzwDecompress(stream.data(), stream.size(), refused);
  ASSERT_TRUE(refused.empty()) << "the stream must end in a refused code";
  ReplaceStream(catalogue, stream);

  CatalogueEntryList entries;
  EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(catalogue, entries), kOk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->GetPath(), L"a");
  EXPECT_EQ(entries[1]->GetPath(), L"dir/b");
}

// Any scope but 1 signs the bytes from offset 1036 on as they stand.
TEST_F(CatalogueReaderTest, ScopeZeroSignsFromTheCrlLengthOn) {
  Bytes catalogue = MakeGood();
  Put16(catalogue, 6, 0);
  std::memset(catalogue.data() + kCatalogueSignatureOffset, 0,
              kCatalogueCrlLengthOffset - kCatalogueSignatureOffset);
  Bytes signature(kCatalogueSignatureFieldSize);
  size_t length = 0;
  ASSERT_EQ(GenerateCatalogueSignature(&key_.get(), catalogue.data() + kCatalogueCrlLengthOffset,
                                       catalogue.size() - kCatalogueCrlLengthOffset,
                                       signature.data(), signature.size(), &length),
            kOk);
  std::memcpy(catalogue.data() + kCatalogueSignatureOffset, signature.data(), length);
  Put32(catalogue, kCatalogueSignatureLengthOffset, static_cast<uint32_t>(length));

  CatalogueEntryList entries;
  EXPECT_EQ(Read(catalogue, entries), kOk);
  EXPECT_EQ(entries.size(), 2u);
  Put16(catalogue, 6, 1);
  EXPECT_EQ(Read(catalogue, entries), kMbedTlsKeyInvalidPubkey);
}

// The certificate beside the catalogue and the path it is found by. A failed read leaves every
// output empty; one object serves reads in a row without carrying anything over.
TEST_F(CatalogueReaderTest, FindsAndChecksTheCertificateBesideTheCatalogue) {
  MakeGood();
  ASSERT_TRUE(WriteTestFile(folder_.Join("dir.old/base"), ReadTestFile("mod1.bin")));
  ASSERT_TRUE(WriteTestFile(folder_.Join("dir.cer"), Fixture("game.cer")));
  ASSERT_TRUE(WriteTestFile(folder_.Join("nocert.bin"), ReadTestFile("mod1.bin")));
  ASSERT_TRUE(WriteTestFile(folder_.Join("nodot"), ReadTestFile("mod1.bin")));
  ASSERT_TRUE(WriteTestFile(folder_.Join("other.bin"), ReadTestFile("mod1.bin")));
  ASSERT_TRUE(WriteTestFile(folder_.Join("other.cer"), Fixture("other_product.cer")));
  const struct {
    const char* name;
    const wchar_t* path;
    ResultCode expected;
  } kCases[] = {
      {"certificate of the same name", L"./mod1.bin", kOk},
      {"'.' only in a folder name", L"./dir.old/base", kOk},
      {"certificate missing", L"./nocert.bin", kCertIOError},
      {"certificate for another product", L"./other.bin", kCertificateCNMismatch},
      {"no '.' in the path", L"nodot", kCatalogueError},
      {"empty path", L"", kCatalogueError},
      {"catalogue missing", L"./missing.bin", kCatalogueIOError},
      {"the first catalogue again", L"./mod1.bin", kOk},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CatalogueEntryList entries = {nullptr};
    Bytes certificate = {1, 2, 3};
    Bytes crlBlock = {4, 5};
    EXPECT_EQ(catalogue_.Read(c.path, nullptr, nullptr, entries, certificate, crlBlock),
              c.expected);
    if (c.path[0] == L'\0') continue;  // refused before the outputs are touched
    if (c.expected == kOk) {
      EXPECT_EQ(entries.size(), 2u);
      EXPECT_EQ(certificate, ToBytes(Fixture("game.cer")));
    } else {
      EXPECT_TRUE(entries.empty());
      EXPECT_TRUE(certificate.empty());
    }
    EXPECT_TRUE(crlBlock.empty());
  }
}

}  // namespace
}  // namespace fennrick
