// End-to-end runs of "verify" on temporary game directories: the per-file result lines with their
// line breaks and progress dots, the summary and the result it gives, catalogues that cannot be
// read, and the check of the runtime configuration file.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_format.h"
#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/crafted_catalogue.h"
#include "tests/development_trust_anchor.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

constexpr uint64_t kChunkSize = 4194304;

// `text` with every "{F}" replaced by `folder`.
std::string WithFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find("{F}"); at != std::string::npos; at = text.find("{F}", at)) {
    text.replace(at, 3, folder);
    at += folder.size();
  }
  return text;
}

// A game directory with its certificate folder, and the command line that verifies it.
class GameDirectory {
 public:
  explicit GameDirectory(std::string_view label = "fennrick-verify") : dir_(label) {
    std::error_code ignored;
    std::filesystem::create_directories(dir_.path() + "/Ondrafel/Certificates", ignored);
    path_ = CanonicalPath(dir_.path());
  }

  bool ok() const { return dir_.ok() && !path_.empty(); }
  // Resolved, without a trailing '/'.
  const std::string& Path() const { return path_; }
  std::string Folder() const { return path_ + "/Ondrafel/Certificates/"; }
  std::string Join(const std::string& relative) const { return path_ + "/" + relative; }

  bool Write(const std::string& relative, std::string_view contents) const {
    return WriteTestFile(Join(relative), contents);
  }

  // `name`.bin of `files` (relative to the game directory), signed with `pki`.key, and its
  // certificate `pki`.cer copied beside it as `name`.cer.
  ResultCode AddCatalogue(const std::string& name, const std::vector<std::string>& files,
                          const std::string& pki = "game") const {
    if (!CopyTestPki(pki + ".cer", Folder() + name + ".cer")) return kCertIOError;
    return MakeCatalogue(path_, files, Folder() + name + ".bin", pki + ".key");
  }

  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"-productid", kTestProductId};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("verify");
    args.push_back(path_);
    return args;
  }

  // What every run that reaches the catalogues prints first.
  std::string ExpectedHead(const std::vector<std::string>& args) const {
    return ExpectedPreamble(args) + "[Info] Parsed Velmora product id: 'FennrickTestGame'.\n" +
           "[Info] Looking for the catalogue to validate under: '" + Folder() + "'.\n" +
           "[Info] Changed working directory to: '" + path_ + "/'.\n";
  }

 private:
  ScopedTempDir dir_;
  std::string path_;
};

// Every catalogue is read with its certificate checked against the built-in CA, which must be the
// one that issued the test certificates.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override { FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR(); }
};

// Pattern characters in the game directory's name must not act as a pattern when the tool looks
// for catalogues; an unescaped "[Beta]" would match no folder at all. Folder, catalogue and file
// names outside ASCII appear in UTF-8 in every line that shows them.
TEST_F(VerifyTest, AllFilesGoodInDirectoryWithBracketsAndAccents) {
  GameDirectory game("My Game [Beta] Édition");
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.Write("a.dat", "alpha"));
  ASSERT_TRUE(game.Write("sub/bêta.dat", "beta"));
  ASSERT_EQ(game.AddCatalogue("münze", {"a.dat", "sub/bêta.dat"}), kOk);

  const std::vector<std::string> args = game.Args();
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, game.ExpectedHead(args) +
                         "[Info] Reading the contents of: 'münze.bin'.\n"
                         "[Info] Added 2 file entries from 'münze.bin'\n"
                         "[Info] Will begin the validation of 2 files:\n"
                         "\n"
                         "[Info] [Success] Successfully verified 'a.dat'.\n"
                         "[Info] [Success] Successfully verified 'sub/bêta.dat'.\n"
                         "[Info] Verification summary:\n"
                         "[Info] =======================================\n"
                         "[Info] Code 0 (Ok): 2 files.\n\n");
  EXPECT_EQ(run.err, "");
}

// `text` with every '<' shown as its code, as the tool shows it in a name.
std::string ShownLessThan(std::string text) {
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 4)) {
    text.replace(at, 1, "<3c>");
  }
  return text;
}

// Every line that shows a name shows it as error lines do: a control character or '<' as its
// code, so that a file, catalogue or folder name cannot send sequences to the terminal, while
// printable UTF-8 is shown as it is. Rows: the stored name, how the lines show it, and whether
// the file is spoilt so that its failure line shows it.
TEST_F(VerifyTest, NamesAreShownWithControlBytesEscapedInEveryLine) {
  const struct {
    const char* name;
    std::string stored;
    std::string shown;
    bool fails;
  } rows[] = {
      {"BEL", "bell\x07.dat", "bell<07>.dat", false},
      {"ESC starting a colour", "esc\x1b[31mred.dat", "esc<1b>[31mred.dat", false},
      {"control bytes in a failure line", "fail\x1b]0;x\x07.dat", "fail<1b>]0;x<07>.dat", true},
      {"'<', which starts a shown code", "less<than.dat", "less<3c>than.dat", false},
      {"printable UTF-8 as it is", "plain Ünïcode [1].dat", "plain Ünïcode [1].dat", false},
  };
  GameDirectory game("fennrick-verify <dir>");
  ASSERT_TRUE(game.ok());
  std::vector<std::string> files;
  for (const auto& row : rows) {
    ASSERT_TRUE(game.Write(row.stored, "contents"));
    files.push_back(row.stored);
  }
  ASSERT_EQ(game.AddCatalogue("m\x1b" "d", files), kOk);
  for (const auto& row : rows) {
    if (row.fails) {
      ASSERT_TRUE(game.Write(row.stored, "changed size"));
    }
  }
  ASSERT_TRUE(CopyTestPki("game.cer", game.Folder() + "base.cer"));
  ASSERT_EQ(MakeRuntimeConfiguration(game.Folder(), TestClientConfiguration()), kOk);

  const std::vector<std::string> args = game.Args();
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, kFileVerificationSizeMismatch);
  const std::string folder = ShownLessThan(game.Folder());
  std::string expected = ExpectedPreamble(args) +
                         "[Info] Parsed Velmora product id: 'FennrickTestGame'.\n"
                         "[Info] Looking for the catalogue to validate under: '" +
                         folder + "'.\n[Info] Changed working directory to: '" +
                         ShownLessThan(game.Path()) + "/'.\n" +
                         "[Info] Reading the contents of: 'm<1b>d.bin'.\n"
                         "[Info] Added 5 file entries from 'm<1b>d.bin'\n"
                         "[Info] Will begin the validation of 5 files:\n";
  for (const auto& row : rows) {
    expected += row.fails ? "\n[Err!] [Failure] Failed to verify '" + row.shown +
                                "' - Code 24 (FileVerificationSizeMismatch)."
                          : "\n[Info] [Success] Successfully verified '" + row.shown + "'.";
  }
  expected += "\n[Info] Verification summary:\n"
              "[Info] =======================================\n"
              "[Info] Code 0 (Ok): 4 files.\n\n"
              "[Info] Code 24 (FileVerificationSizeMismatch): 1 files.\n\n"
              "[Info] Validating runtime configuration file at: " +
              folder +
              "runtime.conf\n"
              "[Info] Successfully verified the certificate for product ID: FennrickTestGame\n"
              "[Info] Successfully validated runtime configuration: '" +
              folder + "runtime.conf'.\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// How each file of a row is spoilt after the catalogue was made.
enum class FileState { kGood, kChangedInSecondChunk, kShortened, kMissing };

struct ResultRuleCase {
  const char* name;
  std::vector<FileState> files;  // in catalogue order
  std::string summary;           // the summary lines by code
  int exitStatus;
};

TEST_F(VerifyTest, ResultIsTheLastFailureElseTheSmallestCode) {
  const ResultRuleCase cases[] = {
      {"changed then good: the failure counts though the last file passed",
       {FileState::kChangedInSecondChunk, FileState::kGood},
       "[Info] Code 0 (Ok): 1 files.\n\n"
       "[Info] Code 26 (FileVerificationHashMismatch): 1 files.\n\n",
       26},
      {"changed then missing: the last file decides",
       {FileState::kChangedInSecondChunk, FileState::kMissing},
       "[Info] Code 23 (FileVerificationIOError): 1 files.\n\n"
       "[Info] Code 26 (FileVerificationHashMismatch): 1 files.\n\n",
       23},
      {"missing then changed: the last file decides",
       {FileState::kMissing, FileState::kChangedInSecondChunk},
       "[Info] Code 23 (FileVerificationIOError): 1 files.\n\n"
       "[Info] Code 26 (FileVerificationHashMismatch): 1 files.\n\n",
       26},
      {"shortened, changed, good: the smallest failing code",
       {FileState::kShortened, FileState::kChangedInSecondChunk, FileState::kGood},
       "[Info] Code 0 (Ok): 1 files.\n\n"
       "[Info] Code 24 (FileVerificationSizeMismatch): 1 files.\n\n"
       "[Info] Code 26 (FileVerificationHashMismatch): 1 files.\n\n",
       24},
  };
  for (const ResultRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDirectory game;
    ASSERT_TRUE(game.ok());
    std::vector<std::string> names;
    for (size_t i = 0; i < c.files.size(); ++i) {
      names.push_back("f" + std::to_string(i) + ".dat");
      const std::string contents = c.files[i] == FileState::kChangedInSecondChunk
                                       ? std::string(kChunkSize + 1, 'x')
                                       : "contents of " + names.back();
      ASSERT_TRUE(game.Write(names.back(), contents));
    }
    ASSERT_EQ(game.AddCatalogue("base", names), kOk);

    std::string results;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = game.Join(names[i]);
      switch (c.files[i]) {
        case FileState::kGood:
          results += "[Info] [Success] Successfully verified '" + names[i] + "'.\n";
          continue;
        case FileState::kChangedInSecondChunk:
          ASSERT_TRUE(WriteTestFile(path, std::string(kChunkSize, 'x') + "y"));
          results += "[Err!] [Failure] Failed to verify '" + names[i] +
                     "' - Code 26 (FileVerificationHashMismatch).\n";
          continue;
        case FileState::kShortened:
          ASSERT_TRUE(WriteTestFile(path, "short"));
          results += "[Err!] [Failure] Failed to verify '" + names[i] +
                     "' - Code 24 (FileVerificationSizeMismatch).\n";
          continue;
        case FileState::kMissing:
          ASSERT_TRUE(std::filesystem::remove(path));
          results += "[Err!] [Failure] Failed to verify '" + names[i] +
                     "' - Code 23 (FileVerificationIOError).\n";
          continue;
      }
    }

    const RunResult run = RunFennrick(game.Args());
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(run.out.ends_with("[Info] Will begin the validation of " +
                                  std::to_string(c.files.size()) + " files:\n\n" + results +
                                  "[Info] Verification summary:\n"
                                  "[Info] =======================================\n" +
                                  c.summary))
        << run.out;
  }
}

// A file listed by both catalogues is verified and counted twice.
TEST_F(VerifyTest, TwoCataloguesAreVerifiedAsOneList) {
  GameDirectory game;
  ASSERT_TRUE(game.ok());
  for (const char* name : {"shared.dat", "b.dat", "c.dat", "d.dat", "e.dat", "f.dat", "g.dat"}) {
    ASSERT_TRUE(game.Write(name, std::string("contents of ") + name));
  }
  ASSERT_EQ(game.AddCatalogue("base", {"shared.dat", "b.dat", "c.dat"}), kOk);
  ASSERT_EQ(game.AddCatalogue("mod1", {"shared.dat", "d.dat", "e.dat", "f.dat", "g.dat"}), kOk);

  const RunResult run = RunFennrick(game.Args());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("[Info] Added 3 file entries from 'base.bin'\n"), std::string::npos);
  EXPECT_NE(run.out.find("[Info] Added 5 file entries from 'mod1.bin'\n"), std::string::npos);
  EXPECT_NE(run.out.find("[Info] Will begin the validation of 8 files:\n"), std::string::npos);
  const std::string shared = "[Info] [Success] Successfully verified 'shared.dat'.";
  const size_t first = run.out.find(shared);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(shared, first + shared.size()), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("[Info] Code 0 (Ok): 8 files.\n\n")) << run.out;
}

// Nothing to verify: the tool stops before it changes the working directory. The folder's name
// holds a character outside ASCII, which the messages must show, not drop.
TEST_F(VerifyTest, GameDirectoryWithoutCatalogues) {
  const struct {
    const char* name;
    bool certificateFolder;
    const char* message;
  } cases[] = {
      {"no certificate folder", false,
       "[Err!] The provided path: '{F}' does not match with existing directories.\n"},
      {"no catalogue in it", true,
       "[Info] Looking for the catalogue to validate under: '{F}'.\n"
       "[Err!] Couldn't find the .bin file under: '{F}'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDirectory game("fennrick-verify-ü");
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(WriteTestFile(game.Folder() + "base.cer", "not a catalogue"));
    if (!c.certificateFolder) {
      ASSERT_GT(std::filesystem::remove_all(game.Join("Ondrafel")), 0u);
    }

    const std::vector<std::string> args = game.Args();
    const RunResult run = RunFennrick(args);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, ExpectedPreamble(args) +
                           "[Info] Parsed Velmora product id: 'FennrickTestGame'.\n" +
                           WithFolder(c.message, game.Folder()));
  }
}

struct UnreadableCatalogueCase {
  const char* name;
  std::string pki;  // the key and certificate of "mød1.bin"
  bool removeCertificate;
  std::vector<std::string> extraArgs;
  std::string message;
  int exitStatus;
};

// One catalogue that cannot be read ends the run before any file is verified, whatever the
// others hold, and the runtime configuration file is not looked at. Its name holds a character
// outside ASCII: the failure message must still be shown.
TEST_F(VerifyTest, CatalogueThatCannotBeReadEndsTheRun) {
  const UnreadableCatalogueCase cases[] = {
      {"certificate for another product",
       "other_product",
       false,
       {},
       "[Err!] Reading the catalogue 'mød1.bin' file failed. Code 31 (CertificateCNMismatch - "
       "check ProductId)\n",
       31},
      {"-gamedev does not excuse a catalogue's certificate",
       "other_product",
       false,
       {"-gamedev"},
       "[Err!] Reading the catalogue 'mød1.bin' file failed. Code 31 (CertificateCNMismatch - "
       "check ProductId)\n",
       31},
      {"certificate missing",
       "game",
       true,
       {},
       "[Err!] Reading the catalogue 'mød1.bin' file failed. Code 27 (CertIOError)\n",
       27},
  };
  for (const UnreadableCatalogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDirectory game;
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(game.Write("a.dat", "alpha"));
    ASSERT_EQ(game.AddCatalogue("base", {"a.dat"}), kOk);
    ASSERT_EQ(game.AddCatalogue("mød1", {"a.dat"}, c.pki), kOk);
    if (c.removeCertificate) {
      ASSERT_TRUE(std::filesystem::remove(game.Folder() + "mød1.cer"));
    }
    ASSERT_EQ(MakeRuntimeConfiguration(game.Folder(), TestClientConfiguration()), kOk);

    const RunResult run = RunFennrick(game.Args(c.extraArgs));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(run.out.ends_with("[Info] Reading the contents of: 'mød1.bin'.\n" + c.message))
        << run.out;
    EXPECT_EQ(run.out.find("Will begin the validation"), std::string::npos);
  }
}

// A catalogue whose file name is not UTF-8 is a catalogue that cannot be read: it is never
// looked up under other text (a planted file named after a converter's error text stands ready),
// and the run ends before any file is verified, naming it with its bytes shown.
TEST_F(VerifyTest, CatalogueNameThatIsNotUtf8CannotBeRead) {
  GameDirectory game;
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.Write("a.dat", "alpha"));
  ASSERT_EQ(game.AddCatalogue("base", {"a.dat"}), kOk);
  const std::string catalogue = ReadTestFile(game.Folder() + "base.bin");
  ASSERT_TRUE(WriteTestFile(game.Folder() + "mod\xe9.bin", catalogue));
  ASSERT_TRUE(CopyTestPki("game.cer", game.Folder() + "mod\xe9.cer"));
  ASSERT_TRUE(WriteTestFile(game.Folder() + "U82W_ERROR", catalogue));

  const RunResult run = RunFennrick(game.Args());
  EXPECT_EQ(run.exitStatus, kCatalogueIOError);
  EXPECT_TRUE(run.out.ends_with(
      "[Err!] [Error] The catalogue's file name is not valid UTF-8: 'mod<e9>.bin'.\n"
      "[Err!] Reading the catalogue 'mod<e9>.bin' file failed. Code 8 (CatalogueIOError)\n"))
      << run.out;
  EXPECT_EQ(run.out.find("U82W_ERROR"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Will begin the validation"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

// An entry name that is not UTF-16 (a lone surrogate, which the writer never stores) in a
// catalogue signed by the game's key: the catalogue is refused as damaged once its signature is
// checked, so the file named after a converter's error text, planted with the entry's contents,
// is never verified in its place.
TEST_F(VerifyTest, EntryNameThatIsNotUtf16IsDamage) {
  GameDirectory game;
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.Write("a.dat", "alpha"));
  ASSERT_TRUE(game.Write("x.dat", "planted"));
  ASSERT_TRUE(game.Write("utf16_to_wchar iconv ERROR Invalid argument", "planted"));
  ASSERT_EQ(game.AddCatalogue("base", {"a.dat", "x.dat"}), kOk);
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  std::string bytes = ReadTestFile(game.Folder() + "base.bin");
  const std::u16string unpaired = {u'x', u'.', u'd', u'a', static_cast<char16_t>(0xD800)};
  ASSERT_TRUE(RenameEntriesAndResign(bytes, {{u"x.dat", unpaired}}, key.get()));
  ASSERT_TRUE(WriteTestFile(game.Folder() + "base.bin", bytes));

  const RunResult run = RunFennrick(game.Args());
  EXPECT_EQ(run.exitStatus, kFileInvalid);
  EXPECT_TRUE(run.out.ends_with(
      "[Info] Reading the contents of: 'base.bin'.\n"
      "[Err!] [Error] The catalogue 'Ondrafel/Certificates/base.bin' is damaged: the name of "
      "record 2 of 2 is not valid UTF-16.\n"
      "[Err!] Reading the catalogue 'base.bin' file failed. Code 9 (FileInvalid)\n"))
      << run.out;
  EXPECT_EQ(run.out.find("iconv"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

enum class RuntimeFile { kGood, kDamaged, kEmpty };

struct RuntimeCheckCase {
  const char* name;
  RuntimeFile runtimeFile;
  std::string baseCertificate;  // file of tests/pki copied as "base.cer"; empty: none
  std::string signingKey;       // key of tests/pki that signs "runtime.conf"
  bool gameDev;
  bool failingFile;  // a second file of the catalogue is shortened
  // Expected end of the output; "{F}" stands for the certificate folder.
  std::string tail;
  int exitStatus;
};

TEST_F(VerifyTest, RuntimeConfigurationCheckDecidesLast) {
  const std::string validating =
      "[Info] Validating runtime configuration file at: {F}runtime.conf\n";
  const std::string certificateGood =
      "[Info] Successfully verified the certificate for product ID: FennrickTestGame\n";
  const std::string validated =
      "[Info] Successfully validated runtime configuration: '{F}runtime.conf'.\n";
  const std::string invalid =
      "[Err!] Validation of runtime configuration failed: '{F}runtime.conf'.\n";
  const std::string allGood = "[Info] Code 0 (Ok): 2 files.\n\n";
  const std::string oneFailed =
      "[Info] Code 0 (Ok): 1 files.\n\n"
      "[Info] Code 24 (FileVerificationSizeMismatch): 1 files.\n\n";

  const RuntimeCheckCase cases[] = {
      {"good", RuntimeFile::kGood, "game.cer", "game.key", false, false,
       allGood + validating + certificateGood + validated, 0},
      {"damaged", RuntimeFile::kDamaged, "game.cer", "game.key", false, false,
       allGood + validating + certificateGood + invalid, 22},
      {"damaged replaces the code of a failed file", RuntimeFile::kDamaged, "game.cer", "game.key",
       false, true, oneFailed + validating + certificateGood + invalid, 22},
      {"good keeps the code of a failed file", RuntimeFile::kGood, "game.cer", "game.key", false,
       true, oneFailed + validating + certificateGood + validated, 24},
      {"base.cer missing", RuntimeFile::kGood, "", "game.key", false, false,
       allGood + validating + "[Err!] Failed to read certificate file {F}base.cer.\n", 27},
      {"base.cer not a certificate", RuntimeFile::kGood, "game.key", "game.key", false, false,
       allGood + validating + "[Err!] Error parsing certificate file '{F}base.cer'.\n", 27},
      {"empty file is skipped", RuntimeFile::kEmpty, "game.cer", "game.key", false, false, allGood,
       0},
      {"base.cer for another product", RuntimeFile::kGood, "other_product.cer", "other_product.key",
       false, false,
       allGood + validating +
           "[Err!] Failed to verify the certificate for product ID: FennrickTestGame\n"
           "[Err!] Error verifying certificate file '{F}base.cer'.\n",
       22},
      {"-gamedev skips the check of base.cer only", RuntimeFile::kGood, "other_product.cer",
       "other_product.key", true, false, allGood + validating + validated, 0},
      {"-gamedev still checks the signature", RuntimeFile::kGood, "other_product.cer", "game.key",
       true, false, allGood + validating + invalid, 22},
  };
  for (const RuntimeCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDirectory game;
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(game.Write("a.dat", "alpha"));
    ASSERT_TRUE(game.Write("b.dat", "bravo"));
    // Not named "base", so that "base.cer" is the runtime configuration check's alone.
    ASSERT_EQ(game.AddCatalogue("mod1", {"a.dat", "b.dat"}), kOk);
    if (c.failingFile) {
      ASSERT_TRUE(game.Write("b.dat", "b"));
    }
    if (!c.baseCertificate.empty()) {
      ASSERT_TRUE(CopyTestPki(c.baseCertificate, game.Folder() + "base.cer"));
    }
    const std::string runtimePath = game.Folder() + "runtime.conf";
    if (c.runtimeFile == RuntimeFile::kEmpty) {
      ASSERT_TRUE(WriteTestFile(runtimePath, ""));
    } else {
      ASSERT_EQ(MakeRuntimeConfiguration(game.Folder(), TestClientConfiguration(), c.signingKey),
                kOk);
    }
    if (c.runtimeFile == RuntimeFile::kDamaged) {
      std::string bytes = ReadTestFile(runtimePath);
      ASSERT_EQ(bytes.size(), 1108u);
      bytes[1050] = static_cast<char>(bytes[1050] ^ 0x01);
      ASSERT_TRUE(WriteTestFile(runtimePath, bytes));
    }

    const RunResult run = RunFennrick(
        game.Args(c.gameDev ? std::vector<std::string>{"-gamedev"} : std::vector<std::string>{}));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(run.out.ends_with(WithFolder(c.tail, game.Folder()))) << run.out;
    if (c.runtimeFile == RuntimeFile::kEmpty) {
      EXPECT_EQ(run.out.find("Validating runtime configuration"), std::string::npos);
    }
  }
}

// Dots fall due only after 500 ms of work, so one file here is big enough to take longer than
// that to verify (sparse, so it costs no disk). Its dots continue the line of the previous
// file's result, and the line end after them closes it.
TEST_F(VerifyTest, ProgressDotsShareTheLineOfThePreviousResult) {
  GameDirectory game;
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.Write("a.dat", "alpha"));
  ASSERT_TRUE(game.Write("big.dat", ""));
  std::error_code error;
  std::filesystem::resize_file(game.Join("big.dat"), 64 * kChunkSize, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(game.AddCatalogue("base", {"a.dat", "big.dat"}), kOk);

  const RunResult run = RunFennrick(game.Args());
  EXPECT_EQ(run.exitStatus, 0);
  const std::string first =
      "[Info] Will begin the validation of 2 files:\n\n"
      "[Info] [Success] Successfully verified 'a.dat'.";
  const size_t at = run.out.find(first);
  ASSERT_NE(at, std::string::npos) << run.out;
  const size_t dotsBegin = at + first.size();
  const size_t dotsEnd = run.out.find_first_not_of('.', dotsBegin);
  ASSERT_NE(dotsEnd, std::string::npos);
  EXPECT_GT(dotsEnd, dotsBegin) << "no progress dot";
  EXPECT_EQ(run.out.substr(dotsEnd),
            "\n[Info] [Success] Successfully verified 'big.dat'.\n"
            "[Info] Verification summary:\n"
            "[Info] =======================================\n"
            "[Info] Code 0 (Ok): 2 files.\n\n");
}

struct ReplacedFileCase {
  const char* name;
  std::string path;  // relative to the game directory
  Replacement replacement;
  std::string message;  // the output holds it; "{F}" stands for the certificate folder
  int exitStatus;
};

// A game of one file, its catalogue "mod1.bin" and a runtime configuration file checked against
// "base.cer", in which one file is replaced by a FIFO, a directory, a device or an 8 GiB sparse
// file. Every such file is refused without blocking and without being read, with the result that
// a file that cannot be read gives there: 23 for a listed file, 8 for a catalogue, 27 for a
// certificate; "runtime.conf" that cannot be read is skipped, and one larger than any runtime
// configuration file fails its check. A run that blocks is released by the watchdog and
// reported; one that tries to read 8 GiB fails against the memory cap.
TEST_F(VerifyTest, SpecialAndOversizedFilesAreRefusedWithoutBeingRead) {
  const std::string listedFailure =
      "[Err!] [Failure] Failed to verify 'a.dat' - Code 23 (FileVerificationIOError).\n";
  const ReplacedFileCase cases[] = {
      {"listed file is a FIFO", "a.dat", Replacement::kFifo, listedFailure, 23},
      {"listed file is a directory", "a.dat", Replacement::kDirectory, listedFailure, 23},
      {"listed file is a device", "a.dat", Replacement::kDevice, listedFailure, 23},
      {"catalogue is a FIFO", "Ondrafel/Certificates/mod1.bin", Replacement::kFifo,
       "[Err!] Reading the catalogue 'mod1.bin' file failed. Code 8 (CatalogueIOError)\n", 8},
      {"catalogue is 8 GiB", "Ondrafel/Certificates/mod1.bin", Replacement::kSparse8GiB,
       "[Err!] Reading the catalogue 'mod1.bin' file failed. Code 9 (FileInvalid)\n", 9},
      {"catalogue's certificate is a FIFO", "Ondrafel/Certificates/mod1.cer", Replacement::kFifo,
       "[Err!] Reading the catalogue 'mod1.bin' file failed. Code 27 (CertIOError)\n", 27},
      {"catalogue's certificate is 8 GiB", "Ondrafel/Certificates/mod1.cer",
       Replacement::kSparse8GiB,
       "[Err!] Reading the catalogue 'mod1.bin' file failed. Code 27 (CertIOError)\n", 27},
      {"runtime.conf is a FIFO: skipped", "Ondrafel/Certificates/runtime.conf",
       Replacement::kFifo, "[Info] Code 0 (Ok): 1 files.\n\n", 0},
      {"runtime.conf is 8 GiB: present, and invalid", "Ondrafel/Certificates/runtime.conf",
       Replacement::kSparse8GiB,
       "[Info] Validating runtime configuration file at: {F}runtime.conf\n"
       "[Info] Successfully verified the certificate for product ID: FennrickTestGame\n"
       "[Err!] Validation of runtime configuration failed: '{F}runtime.conf'.\n",
       22},
      {"base.cer is a FIFO", "Ondrafel/Certificates/base.cer", Replacement::kFifo,
       "[Err!] Failed to read certificate file {F}base.cer.\n", 27},
      {"base.cer is 8 GiB", "Ondrafel/Certificates/base.cer", Replacement::kSparse8GiB,
       "[Err!] Failed to read certificate file {F}base.cer.\n", 27},
  };
  for (const ReplacedFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameDirectory game;
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(game.Write("a.dat", "alpha"));
    ASSERT_EQ(game.AddCatalogue("mod1", {"a.dat"}), kOk);
    ASSERT_TRUE(CopyTestPki("game.cer", game.Folder() + "base.cer"));
    ASSERT_EQ(MakeRuntimeConfiguration(game.Folder(), TestClientConfiguration()), kOk);
    const std::string path = game.Join(c.path);
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    ASSERT_TRUE(ReplaceFile(path, c.replacement));

    const GuardedRun guarded = RunGuarded(game.Args(), {path});
    ASSERT_TRUE(guarded.capped);
    EXPECT_FALSE(guarded.blocked) << "the run blocked on the FIFO";
    const RunResult& run = guarded.run;
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_NE(run.out.find(WithFolder(c.message, game.Folder())), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The signature covers the whole header of a signed catalogue: a damaged body length is judged
// by the signature check, with its own code, before the reader's own bound on that length.
TEST_F(VerifyTest, DamagedHeaderIsJudgedByTheSignature) {
  GameDirectory game;
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.Write("a.dat", "alpha"));
  ASSERT_EQ(game.AddCatalogue("base", {"a.dat"}), kOk);
  const std::string path = game.Folder() + "base.bin";
  std::string bytes = ReadTestFile(path);
  ASSERT_GT(bytes.size(), kCatalogueHeaderSize);
  const uint32_t impossible = 0xFFFFFFFFu;
  std::memcpy(bytes.data() + offsetof(CatalogueHeader, bodyLength), &impossible, 4);
  ASSERT_TRUE(WriteTestFile(path, bytes));

  const RunResult run = RunFennrick(game.Args());
  EXPECT_EQ(run.exitStatus, kMbedTlsKeyInvalidPubkey);
  EXPECT_TRUE(run.out.ends_with("[Err!] Reading the catalogue 'base.bin' file failed. Code 17 "
                                "(MbedTlsKeyInvalidPubkey)\n"))
      << run.out;
}

// A signed catalogue may name files outside the game directory, by an absolute path or through
// "..". Such an entry fails as a file that cannot be read, and the file it names is not opened:
// the inotify watch on the folder holding both files sees no open during the run.
TEST_F(VerifyTest, EntriesOutsideTheGameDirectoryAreNotOpened) {
  ScopedTempDir root("fennrick-verify-outside");
  ASSERT_TRUE(root.ok());
  const std::string rootPath = CanonicalPath(root.path());
  const std::string gamePath = rootPath + "/game";
  const std::string folder = gamePath + "/Ondrafel/Certificates/";
  ASSERT_TRUE(WriteTestFile(gamePath + "/a.dat", "alpha"));
  ASSERT_TRUE(WriteTestFile(rootPath + "/outside.dat", "outside"));
  ASSERT_TRUE(WriteTestFile(rootPath + "/absolute.dat", "absolute"));
  ASSERT_TRUE(CopyTestPki("game.cer", folder + "base.cer"));
  // The writer refuses such names, so the catalogue is written with stand-ins of the same
  // length and content inside the game directory, then its names are swapped and it is signed
  // again with the game key.
  const std::string outsideName = "../outside.dat";
  const std::string absoluteName = rootPath + "/absolute.dat";
  const std::string outsideStandIn = "xx/outside.dat";
  const std::string absoluteStandIn = std::string(rootPath.size(), 'y') + "/absolute.dat";
  ASSERT_TRUE(WriteTestFile(gamePath + "/" + outsideStandIn, "outside"));
  ASSERT_TRUE(WriteTestFile(gamePath + "/" + absoluteStandIn, "absolute"));
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  ASSERT_EQ(MakeCatalogue(gamePath, {"a.dat", outsideStandIn, absoluteStandIn},
                          folder + "base.bin", "game.key"),
            kOk);
  std::string bytes = ReadTestFile(folder + "base.bin");
  ASSERT_TRUE(RenameEntriesAndResign(bytes, {{outsideStandIn, outsideName},
                                             {absoluteStandIn, absoluteName}},
                                     key.get()));
  ASSERT_TRUE(WriteTestFile(folder + "base.bin", bytes));

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, rootPath.c_str(), IN_OPEN), 0);
  const RunResult run = RunFennrick({"-productid", kTestProductId, "verify", gamePath});
  std::set<std::string> opened;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0) opened.insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);

  EXPECT_EQ(run.exitStatus, kFileVerificationIOError);
  for (const std::string& name : {outsideName, absoluteName}) {
    EXPECT_NE(run.out.find("[Err!] [Failure] Failed to verify '" + name +
                           "' - Code 23 (FileVerificationIOError)."),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(run.out.find("[Info] [Success] Successfully verified 'a.dat'."), std::string::npos);
  EXPECT_EQ(opened.count("outside.dat"), 0u) << "opened a file outside the game directory";
  EXPECT_EQ(opened.count("absolute.dat"), 0u) << "opened a file outside the game directory";
}

}  // namespace
}  // namespace fennrick::testing
