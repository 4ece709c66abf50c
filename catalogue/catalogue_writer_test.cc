#include "catalogue/catalogue_writer.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "platform/log.h"
#include "platform/text_encoding.h"
#include "tests/catalogue_fixture.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::kTestProductId;
using testing::ReadTestFile;
using testing::ScopedTempDir;
using testing::ScopedWorkingDirectory;
using testing::TestKey;
using testing::WriteTestFile;
using Aliases = std::map<std::wstring, std::wstring>;

constexpr uint64_t kChunk = 4194304;

// Digests of `content`, chunk by chunk, computed apart from the writer.
std::vector<Sha256Digest> ExpectedDigests(const std::string& content) {
  std::vector<Sha256Digest> digests;
  for (size_t at = 0; at < content.size(); at += kChunk) {
    Sha256Digest digest;
    const size_t length = std::min<size_t>(kChunk, content.size() - at);
    EXPECT_EQ(mbedtls_sha256_ret(reinterpret_cast<const uint8_t*>(content.data()) + at, length,
                                 digest.bytes, 0),
              0);
    digests.push_back(digest);
  }
  return digests;
}

bool SameDigests(const std::vector<Sha256Digest>& a, const std::vector<Sha256Digest>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Sha256DigestEquals(a[i], b[i])) return false;
  }
  return true;
}

// Runs each test inside its own game directory, as the generator does, with a parsed key and
// the log captured.
class CatalogueWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game_.ok());
    ASSERT_TRUE(inGame_.ok());
    ASSERT_TRUE(key_.ok());
    savedOut_ = std::cout.rdbuf(out_.rdbuf());
  }
  void TearDown() override { std::cout.rdbuf(savedOut_); }

  // Writes a file of the game directory and remembers its contents.
  void File(const std::string& relative, const std::string& content) {
    ASSERT_TRUE(WriteTestFile(game_.Join(relative), content));
    contents_[relative] = content;
  }

  ResultCode Create(const std::vector<std::wstring>& files, const Aliases& aliases = {},
                    const std::vector<uint8_t>& crl = {}) {
    return catalogue_.Create(key_.get(), crl, files, utf8_to_wchar(CataloguePath()), aliases);
  }

  std::string CataloguePath() const { return game_.Join("out.bin"); }

  // The entries of the written catalogue, read back without a signature check.
  CatalogueEntryList List() {
    const std::string bytes = ReadTestFile(CataloguePath());
    CatalogueEntryList entries;
    EXPECT_EQ(catalogue_.GetUnverifiedCatalogueFileList(
                  std::vector<uint8_t>(bytes.begin(), bytes.end()), entries),
              kOk);
    return entries;
  }

  // The log written so far, then cleared.
  std::string TakeLog() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  ScopedTempDir game_{"fennrick-writer"};
  ScopedWorkingDirectory inGame_{game_.path()};
  TestKey key_{"game.key"};
  HashCatalogue catalogue_{kTestProductId};
  std::map<std::string, std::string> contents_;
  std::ostringstream out_;
  std::streambuf* savedOut_ = nullptr;
};

// Sorting by the collected paths, the stored names, sizes, name positions and digests, empty
// files and files of one chunk and one chunk plus one byte.
TEST_F(CatalogueWriterTest, StoresEveryFileSortedWithItsDigests) {
  File("b", "bee");
  File("a", "a");
  File("B", "upper");
  File("dir/sub/file.dat", "nested");
  File("empty", "");
  File("one_chunk", std::string(kChunk, 'x'));
  File("chunk_plus_one", std::string(kChunk, 'y') + "z");
  File("game/bin/x.so", "typed without ./");
  const std::vector<std::wstring> files = {L"./b",
                                           L"./one_chunk",
                                           L"./a",
                                           L"game/bin/x.so",
                                           L"./empty",
                                           L"./B",
                                           L"./dir/sub/file.dat",
                                           L"./chunk_plus_one"};
  const std::vector<std::wstring> unchanged = files;
  ASSERT_EQ(Create(files), kOk);
  EXPECT_EQ(files, unchanged);

  const struct {
    const wchar_t* name;
    const char* file;
    uint32_t nameIndex;
  } kExpected[] = {
      {L"B", "B", 0},
      {L"a", "a", 0},
      {L"b", "b", 0},
      {L"chunk_plus_one", "chunk_plus_one", 0},
      {L"dir/sub/file.dat", "dir/sub/file.dat", 8},
      {L"empty", "empty", 0},
      {L"one_chunk", "one_chunk", 0},
      {L"game/bin/x.so", "game/bin/x.so", 9},
  };
  const CatalogueEntryList entries = List();
  ASSERT_EQ(entries.size(), std::size(kExpected));
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& expected = kExpected[i];
    const CatalogueEntry& entry = *entries[i];
    SCOPED_TRACE(expected.file);
    const std::string& content = contents_[expected.file];
    EXPECT_EQ(entry.GetPath(), expected.name);
    EXPECT_EQ(entry.GetSize(), content.size());
    EXPECT_EQ(entry.GetRecord().nameIndex, expected.nameIndex);
    EXPECT_EQ(entry.GetRecord().digestCount, entry.GetDigests().size());
    EXPECT_TRUE(SameDigests(entry.GetDigests(), ExpectedDigests(content)));
  }
  EXPECT_EQ(entries[5]->GetDigests().size(), 0u);
  EXPECT_EQ(entries[6]->GetDigests().size(), 1u);
  EXPECT_EQ(entries[3]->GetDigests().size(), 2u);

  const std::string log = TakeLog();
  EXPECT_NE(log.find("[Warn] [Warning] Empty file: './empty'.\n"), std::string::npos) << log;
  // The hashing line of a file is ended after its progress dots, before the next file's line.
  const std::string hashingLine = "[Info] Hashing ./chunk_plus_one...";
  const size_t hashing = log.find(hashingLine);
  ASSERT_NE(hashing, std::string::npos) << log;
  const size_t lineEnd = log.find('\n', hashing);
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_EQ(log.substr(hashing, lineEnd - hashing).find_first_not_of('.', hashingLine.size()),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Hashing ./empty"), std::string::npos) << log;
}

TEST_F(CatalogueWriterTest, AppliesTheFirstMatchingAliasPair) {
  const struct {
    const char* name;
    Aliases aliases;
    const char* file;
    const wchar_t* stored;
    uint32_t nameIndex;
  } kCases[] = {
      {"every occurrence", {{L"bin", L"binaries"}}, "bin/bin/x", L"binaries/binaries/x", 18},
      {"a replacement is not searched again", {{L"a", L"aa"}}, "a/x", L"aa/x", 3},
      {"only the first matching pair in key order",
       {{L"bin", L"b"}, {L"bin/x", L"y"}},
       "bin/x",
       L"b/x",
       2},
      {"pairs that do not occur are skipped", {{L"a", L"z"}, {L"bin", L"b"}}, "bin/x", L"b/x", 2},
      {"a source beginning with ./ matches no stored name",
       {{L"./bin", L"b"}},
       "bin/x",
       L"bin/x",
       4},
      {"an empty source matches nothing", {{L"", L""}, {L"x", L"y"}}, "bin/x", L"bin/y", 4},
      {"a replacement without '/' moves the name position", {{L"bin/", L""}}, "bin/x", L"x", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    File(c.file, "data");
    ASSERT_EQ(Create({utf8_to_wchar(std::string("./") + c.file)}, c.aliases), kOk);
    const CatalogueEntryList entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetPath(), c.stored);
    EXPECT_EQ(entries[0]->GetRecord().nameIndex, c.nameIndex);
    std::filesystem::remove(CataloguePath());
  }
}

// The record holds 256 UTF-16 units; a longer name is refused before anything is written,
// counted in UTF-16 units (a character outside the BMP takes two).
TEST_F(CatalogueWriterTest, RefusesNamesOverTheRecordField) {
  const std::string folder(200, 'd');
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const struct {
    const char* name;
    std::string file;
    Aliases aliases;
    bool fits;
  } kCases[] = {
      {"256 units", folder + "/" + std::string(55, 'f'), {}, true},
      {"257 units", folder + "/" + std::string(56, 'f'), {}, false},
      {"256 units ending in a surrogate pair",
       folder + "/" + std::string(53, 'f') + emoji,
       {},
       true},
      {"257 units ending in a surrogate pair",
       folder + "/" + std::string(54, 'f') + emoji,
       {},
       false},
      {"an alias makes the name too long", folder + "/f", {{L"f", std::wstring(56, L'g')}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    File(c.file, "data");
    TakeLog();
    const std::wstring path = utf8_to_wchar("./" + c.file);
    if (c.fits) {
      ASSERT_EQ(Create({path}, c.aliases), kOk);
      const CatalogueEntryList entries = List();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0]->GetPath(), path.substr(2));
      EXPECT_NE(entries[0]->GetRecord().path[kCataloguePathUnits - 1], 0);
      std::filesystem::remove(CataloguePath());
    } else {
      EXPECT_EQ(Create({path}, c.aliases), kCatalogueError);
      const std::string message =
          "[Err!] [Error] Name too long for the catalogue (over 256 "
          "UTF-16 units): './" +
          c.file + "'.\n";
      // Every stored name, alias applied, is checked before any file is hashed.
      EXPECT_EQ(TakeLog(), message);
      EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
    }
  }
}

// A name the catalogue would store as another file's is refused by its bytes before any file is
// read: a '\' (a reader takes it for a folder separator), an absolute name, a ".." part, before
// or after its alias.
TEST_F(CatalogueWriterTest, RefusesNamesThatWouldNameAnotherFile) {
  File("ok.dat", "read only when every name is good");
  File("bin\\evil.dll", "a backslash in a Linux file name");
  File("sub\\dir/evil.dll", "a backslash in a folder name");
  File("xx/x", "two letters an alias turns into dots");
  const std::string leaves =
      "[Err!] [Error] Name leaves the game directory (absolute, or with a '..' part): '";
  const struct {
    const char* name;
    std::vector<std::wstring> files;
    Aliases aliases;
    std::string log;
  } kCases[] = {
      {"backslash in a file name", {L"./ok.dat", L"./bin\\evil.dll"}, {},
       "[Err!] [Error] File name holds a backslash, which the catalogue would store as '/', "
       "naming another file: 'bin<5c>evil.dll'.\n"},
      {"backslash in a folder name", {L"./ok.dat", L"./sub\\dir/evil.dll"}, {},
       "[Err!] [Error] File name holds a backslash, which the catalogue would store as '/', "
       "naming another file: 'sub<5c>dir/evil.dll'.\n"},
      {"a '..' part", {L"./ok.dat", L"./xx/../ok.dat"}, {}, leaves + "xx/../ok.dat'.\n"},
      {"an absolute name", {L"./ok.dat", L"/etc/hostname"}, {}, leaves + "/etc/hostname'.\n"},
      {"an alias that makes the name absolute", {L"./ok.dat"}, {{L"ok", L"/ok"}},
       leaves + "/ok.dat'.\n"},
      {"an alias that makes a '..' part", {L"./ok.dat", L"./xx/x"}, {{L"x", L"."}},
       leaves + "../.'.\n"},
      {"an alias cannot hide a '..' part", {L"./xx/../ok.dat"}, {{L"./", L""}},
       leaves + "xx/../ok.dat'.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    EXPECT_EQ(Create(c.files, c.aliases), kCatalogueError);
    EXPECT_EQ(TakeLog(), c.log);
    EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
  }
}

// A directory, pipe, device or socket has no contents to protect: a pipe read as an empty file
// until now, and a directory failed with no cause once its "Hashing" line had begun. Each is
// refused with kCatalogueError in its turn, before it is opened, and no catalogue is written.
TEST_F(CatalogueWriterTest, RefusesWhatIsNotARegularFile) {
  File("ok.dat", "hashed before the refused file's turn");
  const std::string okHashed = "[Info] Hashing ./ok.dat...\n";
  File("dir/x.so", "below a directory");
  ASSERT_EQ(mkfifo(game_.Join("pipe").c_str(), 0644), 0);
  const std::string refused =
      "[Err!] [Error] Cannot catalogue what is not a regular file (a directory, pipe, device or "
      "socket): '";
  const struct {
    const char* name;
    std::vector<std::wstring> files;
    std::string log;
  } kCases[] = {
      {"a pipe", {L"./ok.dat", L"./pipe"}, okHashed + refused + "./pipe'.\n"},
      {"a directory, sorted first", {L"./ok.dat", L"./dir"}, refused + "./dir'.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    EXPECT_EQ(Create(c.files), kCatalogueError);
    EXPECT_EQ(TakeLog(), c.log);
    EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
  }
  // A device, read where it lies and stored under a name of the game directory.
  EXPECT_EQ(catalogue_.CreateWithNames(key_.get(), {},
                                       {{L"./ok.dat", L"ok.dat"}, {L"/dev/null", L"null"}},
                                       utf8_to_wchar(CataloguePath()), {}),
            kCatalogueError);
  EXPECT_EQ(TakeLog(), okHashed + refused + "/dev/null'.\n");
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
  EntryRecordWithDigests entry;
  EXPECT_EQ(CreateEntryRecord(L"./pipe", entry), kCatalogueError);
  EXPECT_EQ(TakeLog(), refused + "./pipe'.\n");
}

// Files read at one path and stored under another name: the name passes the same checks.
TEST_F(CatalogueWriterTest, CreateWithNamesStoresTheGivenNames) {
  File("sub/x.so", "engine");
  const std::wstring absolute = utf8_to_wchar(game_.Join("sub/x.so"));
  ASSERT_EQ(catalogue_.CreateWithNames(key_.get(), {}, {{absolute, L"sub/x.so"}},
                                       utf8_to_wchar(CataloguePath()), {}),
            kOk);
  const CatalogueEntryList entries = List();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->GetPath(), L"sub/x.so");
  EXPECT_EQ(entries[0]->GetRecord().nameIndex, 4u);
  EXPECT_TRUE(SameDigests(entries[0]->GetDigests(), ExpectedDigests("engine")));
  std::filesystem::remove(CataloguePath());

  EXPECT_EQ(catalogue_.CreateWithNames(key_.get(), {}, {{absolute, absolute}},
                                       utf8_to_wchar(CataloguePath()), {}),
            kCatalogueError);
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
}

TEST_F(CatalogueWriterTest, FailedRunsWriteNoCatalogue) {
  File("present", "data");
  EXPECT_EQ(Create({}), kCatalogueError);
  EXPECT_EQ(TakeLog(), "");
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));

  // The first failing file stops the run: the files after it are not hashed.
  EXPECT_EQ(Create({L"./missing", L"./present"}), kCatalogueIOError);
  EXPECT_EQ(TakeLog(), "[Err!] [Error] Inaccessible file: './missing'.\n");
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));

  EXPECT_EQ(Create({L"./present", L""}), kCatalogueIOError);
  EXPECT_FALSE(std::filesystem::exists(CataloguePath()));
}

// A failed write must keep whatever stood at the catalogue path and leave no temporary file.
// The failures are ones that root meets too.
TEST_F(CatalogueWriterTest, FailedWriteKeepsTheEarlierCatalogue) {
  File("present", "data");
  const std::vector<uint8_t> crl(8192, 0xC5);  // makes the new image larger than the old one
  ASSERT_EQ(Create({L"./present"}), kOk);
  const std::string earlier = ReadTestFile(CataloguePath());
  ASSERT_FALSE(earlier.empty());
  const auto folderEntries = [&] {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(game_.path())) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folderEntries();
  TakeLog();

  {
    // Every write beyond 4096 bytes fails with EFBIG once SIGXFSZ is ignored.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ResultCode result = Create({L"./present"}, {}, crl);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, kCatalogueIOError);
  }
  EXPECT_TRUE(
      TakeLog().ends_with("[Err!] Error writing to file stream: '" + CataloguePath() + "'.\n"));
  EXPECT_EQ(ReadTestFile(CataloguePath()), earlier);
  EXPECT_EQ(folderEntries(), before);

  // A catalogue path that is a directory cannot be replaced: reported as a file not opened.
  const std::string directory = game_.Join("folder.bin");
  ASSERT_TRUE(WriteTestFile(directory + "/kept", "kept"));
  EXPECT_EQ(catalogue_.Create(key_.get(), {}, {L"./present"}, utf8_to_wchar(directory), {}),
            kCatalogueIOError);
  EXPECT_TRUE(TakeLog().ends_with("[Err!] Failed to open file: '" + directory + "'.\n"));
  EXPECT_EQ(ReadTestFile(directory + "/kept"), "kept");
  std::vector<std::string> withFolder = before;
  withFolder.push_back("folder.bin");
  std::sort(withFolder.begin(), withFolder.end());
  EXPECT_EQ(folderEntries(), withFolder);

  // A missing folder: the temporary file cannot even be created.
  const std::string missing = game_.Join("missing/out.bin");
  EXPECT_EQ(catalogue_.Create(key_.get(), {}, {L"./present"}, utf8_to_wchar(missing), {}),
            kCatalogueIOError);
  EXPECT_TRUE(TakeLog().ends_with("[Err!] Failed to open file: '" + missing + "'.\n"));
  EXPECT_EQ(ReadTestFile(CataloguePath()), earlier);
}

TEST_F(CatalogueWriterTest, HashFileCoversTheQueriedSize) {
  File("ten", "0123456789");
  const struct {
    const char* name;
    std::wstring path;
    uint64_t size;
    ResultCode expected;
    const char* hashed;  // the bytes whose digest results, when kOk
  } kCases[] = {
      {"empty path", L"", 5, kFileVerificationIOError, nullptr},
      {"size 0", L"./ten", 0, kFileVerificationIOError, nullptr},
      {"missing file", L"./missing", 5, kCatalogueError, nullptr},
      {"file shrank below the size", L"./ten", 11, kCatalogueIOError, nullptr},
      {"bytes gained after the size query are not hashed", L"./ten", 3, kOk, "012"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Sha256Digest> digests(2);
    EXPECT_EQ(HashFile(c.path, c.size, digests), c.expected);
    if (c.hashed != nullptr) {
      EXPECT_TRUE(SameDigests(digests, ExpectedDigests(c.hashed)));
    }
  }
}

}  // namespace
}  // namespace fennrick
