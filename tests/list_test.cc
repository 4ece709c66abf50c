// End-to-end runs of "list": a catalogue's file list (checking no signature and reading no
// certificate), a runtime configuration file's settings, and files that are neither.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_format.h"
#include "catalogue/lzw.h"
#include "platform/log.h"
#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/crafted_catalogue.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

// "QZV" and a zero byte, the first word of every catalogue.
const std::string kMagic("QZV\0", 4);

std::string ListHead(const std::vector<std::string>& args, const std::string& path) {
  return ExpectedPreamble(args) + "[Info] Performing list action on: '" + path + "'.\n";
}

struct CatalogueCase {
  const char* name;
  bool keepCertificate;
  bool damageSignature;
};

// Names outside ASCII are listed in UTF-8, in the catalogue's (code point) order.
TEST(ListTest, ListsCatalogueWithoutCheckingIt) {
  const CatalogueCase cases[] = {
      {"no certificate beside it", false, false},
      {"a signature that would not verify", true, true},
  };
  for (const CatalogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("fennrick-list");
    ASSERT_TRUE(dir.ok());
    const std::string game = CanonicalPath(dir.path());
    const std::vector<std::string> files = {"a.dat", "Données/héros.pak",
                                            "日本/ファイル.bin"};
    for (const std::string& file : files) ASSERT_TRUE(WriteTestFile(game + "/" + file, file));
    const std::string catalogue = game + "/mod1.bin";
    ASSERT_EQ(MakeCatalogue(game, files, catalogue), kOk);
    if (c.keepCertificate) {
      ASSERT_TRUE(CopyTestPki("game.cer", game + "/mod1.cer"));
    }
    if (c.damageSignature) {
      std::string bytes = ReadTestFile(catalogue);
      ASSERT_GT(bytes.size(), 8u);
      bytes[8] = static_cast<char>(bytes[8] ^ 0xFF);
      ASSERT_TRUE(WriteTestFile(catalogue, bytes));
    }

    const std::vector<std::string> args = {"list", catalogue};
    const RunResult run = RunFennrick(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, ListHead(args, catalogue) +
                           "[Info] 3 files in catalogue:\n"
                           "[Info] Données/héros.pak\n"
                           "[Info] a.dat\n"
                           "[Info] 日本/ファイル.bin\n");
    EXPECT_EQ(run.err, "");
  }
}

// The crash reporter name is text of the file that list reads unchecked: its control bytes are
// shown as codes, so a crafted file can neither act on the terminal nor add a line of its own,
// while a printable name is shown as it is.
TEST(ListTest, ListsRuntimeConfigurationSettings) {
  const struct {
    const char* name;
    std::string reporter;
    std::string shown;
  } cases[] = {
      {"a printable name", "CrashHandler", "CrashHandler"},
      {"control bytes and a forged line",
       "Crash\x1b[8m\n[Info]     Game binary anti tamper solution: <x>",
       "Crash<1b>[8m<0a>[Info]     Game binary anti tamper solution: <3c>x>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("fennrick-list");
    ASSERT_TRUE(dir.ok());
    const std::string folder = CanonicalPath(dir.path()) + "/";
    ClientConfiguration record = TestClientConfiguration();
    ASSERT_LT(c.reporter.size(), sizeof record.crashReporterName);
    std::memset(record.crashReporterName, 0, sizeof record.crashReporterName);
    std::memcpy(record.crashReporterName, c.reporter.data(), c.reporter.size());
    ASSERT_EQ(MakeRuntimeConfiguration(folder, record), kOk);

    const std::vector<std::string> args = {"list", folder + "runtime.conf"};
    const RunResult run = RunFennrick(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, ListHead(args, folder + "runtime.conf") +
                           "[Info] Anti-cheat client configuration:\n"
                           "[Info]     Version: 1\n"
                           "[Info]     Maximum amount of active client instances: 3\n"
                           "[Info]     Crash reporter name: " + c.shown + "\n"
                           "[Info]     Game binary anti tamper solution: Denuvo\n");
    EXPECT_EQ(run.err, "");
  }
}

struct ShownNameCase {
  const char* name;
  std::string stored;  // the entry's name in the catalogue
  std::string shown;   // how its listing line shows it
};

// Names are listed as every message shows them: a control character, '\\' or '<' as its code,
// so that a name cannot send sequences to the terminal or start a forged log line, while
// printable UTF-8 is shown as it is. The catalogue file's own name is shown the same way. Names
// the writer refuses to store (a '\\', a line feed) are put into the catalogue by hand.
TEST(ListTest, NamesAreShownWithControlBytesEscaped) {
  const ShownNameCase cases[] = {
      {"printable UTF-8 as it is", "Données/héros [1].pak", "Données/héros [1].pak"},
      {"BEL", "bell\x07.dat", "bell<07>.dat"},
      {"ESC starting a terminal sequence", "esc\x1b[2J\x1b]0;title\x07.dat",
       "esc<1b>[2J<1b>]0;title<07>.dat"},
      {"'<', which starts a shown code", "less<than.dat", "less<3c>than.dat"},
      {"a line feed forging a log line", "n\n[Err!] x", "n<0a>[Err!] x"},
      {"a backslash, which would print as '/'", "sl\\sh.dat", "sl<5c>sh.dat"},
  };
  ScopedTempDir dir("fennrick-list");
  ASSERT_TRUE(dir.ok());
  const std::string game = CanonicalPath(dir.path());
  // The writer stores printable names and control characters; the last two rows are renamed
  // from stand-ins of the same length afterwards.
  std::map<std::string, std::string> renamed = {{"nxxxxxxxxx", "n\n[Err!] x"},
                                                {"slash.dat", "sl\\sh.dat"}};
  std::vector<std::string> files;
  for (const ShownNameCase& c : cases) {
    std::string onDisk = c.stored;
    for (const auto& [standIn, name] : renamed) {
      if (name == c.stored) onDisk = standIn;
    }
    ASSERT_TRUE(WriteTestFile(game + "/" + onDisk, c.name));
    files.push_back(onDisk);
  }
  const std::string made = game + "/made.bin";
  ASSERT_EQ(MakeCatalogue(game, files, made), kOk);
  std::string bytes = ReadTestFile(made);
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(RenameEntriesAndResign(bytes, renamed, key.get()));
  // The listed file's own path holds a byte that is not UTF-8, and a '<'.
  const std::string catalogue = game + "/cat\xe9<.bin";
  ASSERT_TRUE(WriteTestFile(catalogue, bytes));

  const std::vector<std::string> args = {"list", catalogue};
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, 0);
  // The writer stores the names sorted, which the rows already are.
  std::string expected = ListHead(args, game + "/cat<e9><3c>.bin") +
                         "[Info] " + std::to_string(std::size(cases)) + " files in catalogue:\n";
  for (const ShownNameCase& c : cases) expected += "[Info] " + c.shown + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// A listing longer than the logger's batch goes out in several writes; its bytes are the same
// lines, whole and in catalogue order, as ever.
TEST(ListTest, LongListingIsWrittenWhole) {
  ScopedTempDir dir("fennrick-list");
  ASSERT_TRUE(dir.ok());
  const std::string game = CanonicalPath(dir.path());
  std::vector<std::string> files;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Zero-padded, so that the writer's sorted order is the order made here.
    const std::string number = std::to_string(100000 + i).substr(1);
    files.push_back("folder " + number.substr(0, 2) + "/file with a long name " + number + ".dat");
    ASSERT_TRUE(WriteTestFile(game + "/" + files.back(), "x"));
    expected += "[Info] " + files.back() + "\n";
  }
  const std::string catalogue = game + "/mod1.bin";
  ASSERT_EQ(MakeCatalogue(game, files, catalogue), kOk);
  ASSERT_GT(expected.size(), 2 * kLogBatchSize);

  const std::vector<std::string> args = {"list", catalogue};
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, ListHead(args, catalogue) + "[Info] 3000 files in catalogue:\n" + expected);
  EXPECT_EQ(run.err, "");
}

// An entry name that is not UTF-16 (a lone surrogate, which the writer never stores) makes the
// catalogue damaged: it is refused, naming the file and the record, and no text stands in for
// the name.
TEST(ListTest, EntryNameThatIsNotUtf16IsDamage) {
  ScopedTempDir dir("fennrick-list");
  ASSERT_TRUE(dir.ok());
  const std::string game = CanonicalPath(dir.path());
  ASSERT_TRUE(WriteTestFile(game + "/a.dat", "alpha"));
  ASSERT_TRUE(WriteTestFile(game + "/x.dat", "x"));
  const std::string catalogue = game + "/mod1.bin";
  ASSERT_EQ(MakeCatalogue(game, {"a.dat", "x.dat"}, catalogue), kOk);
  std::string bytes = ReadTestFile(catalogue);
  const std::u16string unpaired = {u'x', u'.', u'd', u'a', static_cast<char16_t>(0xDC00)};
  ASSERT_TRUE(RenameEntries(bytes, {{u"x.dat", unpaired}}));
  ASSERT_TRUE(WriteTestFile(catalogue, bytes));

  const std::vector<std::string> args = {"list", catalogue};
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, kFileInvalid);
  EXPECT_EQ(run.out, ListHead(args, catalogue) + "[Err!] [Error] The catalogue '" + catalogue +
                         "' is damaged: the name of record 2 of 2 is not valid UTF-16.\n"
                         "[Warn] GetUnverifiedCatalogueFileList() failed. Code 9 (FileInvalid).\n");
  EXPECT_EQ(run.err, "");
}

struct RefusedCase {
  const char* name;
  std::string contents;
  std::string message;  // after the first line; "{path}" stands for the file's path
  int exitStatus;
  // When set, the file is this instead; for an 8 GiB sparse file, `contents` are its first bytes.
  std::optional<Replacement> replacement = std::nullopt;
};

// Anything but a regular file is refused without blocking, as a file that cannot be read, and a
// file larger than its kind allows is refused before it is read: a catalogue whose header does
// not account for the file by the reader's header checks, any other file by the bound of a
// runtime configuration file. Every run is guarded: one that blocks on a FIFO is released and
// reported, one that reads 8 GiB fails against the memory cap.
TEST(ListTest, RefusesFilesThatAreNeither) {
  const RefusedCase cases[] = {
      {"empty file", "", "[Err!] Could not locate the file on disk: '{path}'.\n", 8},
      {"1051 bytes with the magic, silently", kMagic + std::string(1047, '\0'), "", 9},
      {"1051 bytes without the magic, silently", std::string(1051, 'x'), "", 9},
      {"1052 bytes without the magic reach the runtime configuration reader",
       std::string(1052, 'x'),
       "[Err!] The provided file was too small to be a configuration file, file size: 1052, "
       "expected: 1108.\n",
       9},
      {"1052 bytes with the magic reach the catalogue parser", kMagic + std::string(1048, '\0'),
       "[Warn] GetUnverifiedCatalogueFileList() failed. Code 9 (FileInvalid).\n", 9},
      {"FIFO", "", "[Err!] Could not locate the file on disk: '{path}'.\n", 8, Replacement::kFifo},
      {"directory", "", "[Err!] Could not locate the file on disk: '{path}'.\n", 8,
       Replacement::kDirectory},
      {"8 GiB of zeros", "",
       "[Err!] The provided file was too large to be a configuration file, file size: "
       "8589934592, limit: 1048576.\n",
       9, Replacement::kSparse8GiB},
      {"8 GiB behind a catalogue header that accounts for 1052 bytes",
       kMagic + std::string("\x04\x00\x01\x00", 4) + std::string(1044, '\0'),
       "[Warn] GetUnverifiedCatalogueFileList() failed. Code 9 (FileInvalid).\n", 9,
       Replacement::kSparse8GiB},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("fennrick-list");
    ASSERT_TRUE(dir.ok());
    const std::string path = CanonicalPath(dir.path()) + "/file.bin";
    if (c.replacement == Replacement::kSparse8GiB) {
      ASSERT_TRUE(WriteTestFile(path, c.contents));
      ASSERT_TRUE(MakeSparseFile(path, uint64_t{8} << 30));
    } else if (c.replacement) {
      ASSERT_TRUE(ReplaceFile(path, *c.replacement));
    } else {
      ASSERT_TRUE(WriteTestFile(path, c.contents));
    }

    const std::vector<std::string> args = {"list", path};
    const GuardedRun guarded = RunGuarded(args, {path});
    ASSERT_TRUE(guarded.capped);
    EXPECT_FALSE(guarded.blocked) << "the run blocked on the FIFO";
    const RunResult& run = guarded.run;
    std::string message = c.message;
    const size_t at = message.find("{path}");
    if (at != std::string::npos) message.replace(at, 6, path);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, ListHead(args, path) + message);
    EXPECT_EQ(run.err, "");
  }
}

// A catalogue of `fileCount` zero records (empty names, no digests), whose body compresses to
// about 1.5 bytes per 3839 bytes: codes 0, 257, 258 and on each decode to one more zero byte
// than the one before, up to 3839 bytes for 4094, which then repeats.
std::string ZeroRecordBomb(uint32_t fileCount) {
  const uint64_t bodyLength = uint64_t{fileCount} * kCatalogueEntryRecordSize;
  std::vector<uint8_t> stream = {0x1F, 0x9D, 0x8C};
  uint32_t pendingBits = 0;
  uint64_t accumulator = 0;
  uint64_t decoded = 0;
  for (uint32_t code = 256; decoded < bodyLength; code = code < 4094 ? code + 1 : 4094) {
    LzwWriteCode(code == 256 ? 0 : code, stream, pendingBits, accumulator);
    decoded += code == 256 ? 1 : code - 255;
  }
  LzwWriteCode(0, stream, pendingBits, accumulator);

  CatalogueHeader header{};
  header.magic = kFileMagic;
  header.formatVersion = 4;
  header.signatureScope = 1;
  header.compressedLength = static_cast<uint32_t>(stream.size());
  header.bodyLength = static_cast<uint32_t>(bodyLength);
  header.fileCount = fileCount;
  std::string bytes(sizeof header, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  bytes.append(stream.begin(), stream.end());
  return bytes;
}

// A catalogue of under a megabyte that holds four million records (a 2 GB body) is a sound file
// that this run cannot afford: the allocation fails against the memory cap, and the run ends
// with a logged error and a result of its table, not with an abort and text on standard error.
TEST(ListTest, CatalogueTooLargeForMemoryEndsAsALoggedFailure) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reports exhausted memory itself instead of throwing "
                    "std::bad_alloc";
  }
  ScopedTempDir dir("fennrick-list");
  ASSERT_TRUE(dir.ok());
  // The same construction at a size the run can afford lists, so the large one is sound.
  const std::string small = CanonicalPath(dir.path()) + "/small.bin";
  ASSERT_TRUE(WriteTestFile(small, ZeroRecordBomb(1000)));
  const RunResult control = RunFennrick({"list", small});
  EXPECT_EQ(control.exitStatus, 0);
  EXPECT_NE(control.out.find("[Info] 1000 files in catalogue:\n"), std::string::npos);

  const std::string path = CanonicalPath(dir.path()) + "/bomb.bin";
  const std::string bomb = ZeroRecordBomb(4000000);
  ASSERT_LT(bomb.size(), 1u << 20);
  ASSERT_TRUE(WriteTestFile(path, bomb));

  const std::vector<std::string> args = {"list", path};
  const GuardedRun guarded = RunGuarded(args, {});
  ASSERT_TRUE(guarded.capped);
  const RunResult& run = guarded.run;
  EXPECT_EQ(run.exitStatus, kAborted);
  EXPECT_EQ(run.out, ListHead(args, path) +
                         "[Err!] Not enough memory to complete the run; it was aborted.\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace fennrick::testing
