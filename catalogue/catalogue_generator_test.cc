/*
 * Runs the path helpers and whole generate runs against real folders and files, and judges them by
 * result code, captured log text, working directory and the names read back from the written
 * catalogue. The generator tests share a fixture that owns the game folder and redirects standard
 * output. Their loops go back to the start directory before each row, because a successful
 * Initialize moves the whole process into the game folder. A row then builds a new generator,
 * initializes it, adds exclusions where needed and creates the catalogue, in that order, while one
 * HashCatalogue serves all generators of a test.
 */
#include "catalogue/catalogue_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/file_entry.h"
#include "platform/config_file.h"
#include "platform/log.h"
#include "platform/text_encoding.h"
#include "tests/catalogue_fixture.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::CanonicalPath;
using testing::kTestProductId;
using testing::ReadTestFile;
using testing::ScopedTempDir;
using testing::TestKey;
using testing::WriteTestFile;
using Names = std::vector<std::string>;

// The names stored in the catalogue file at `path`, in catalogue order.
Names StoredNames(const HashCatalogue& catalogue, const std::string& path) {
  const std::string written = ReadTestFile(path);
  const std::vector<uint8_t> bytes(written.begin(), written.end());
  CatalogueEntryList entries;
  // The listing skips the signature check, so neither key nor certificate is needed here. A failed
  // listing leaves `entries` empty and the check does not stop the test, so the caller's
  // comparison then fails as well.
  EXPECT_EQ(catalogue.GetUnverifiedCatalogueFileList(bytes, entries), kOk) << path;
  Names names;
  for (const auto& entry : entries) names.push_back(wchar_to_utf8(entry->GetPath()));
  return names;
}

// The paths are only text here: the test creates none of them.
TEST(WalkFormTest, PathsAreNamedAsTheWalkNamesThem) {
  const struct {
    const char* name;
    const char* gameDirectory;
    const char* path;
    const char* walkForm;
  } cases[] = {
      {"below the game directory", "/games/x/", "/games/x/Ondrafel/Certificates/base.cer",
       "./Ondrafel/Certificates/base.cer"},
      {"game directory without trailing slash", "/games/x", "/games/x/base.bin", "./base.bin"},
      {"bare name", "/games/x/", "mod1.cer", "./mod1.cer"},
      {"relative path", "/games/x/", "sub/mod1.bin", "./sub/mod1.bin"},
      {"already in walk form", "/games/x/", "./mod1.bin", "./mod1.bin"},
      {"absolute path elsewhere", "/games/x/", "/elsewhere/mod1.bin", "/elsewhere/mod1.bin"},
      {"sibling sharing a prefix", "/games/x/", "/games/xy/a.bin", "/games/xy/a.bin"},
      {"no game directory yet", "", "./a.bin", "./a.bin"},
  };
  // The prefix must end at a folder boundary: "/games/xy/a.bin" begins with "/games/x" but not
  // with "/games/x/", so it comes back unchanged, while "/games/x/base.bin" loses its prefix even
  // when the game directory is given as "/games/x".
  for (const auto& c : cases) {
    EXPECT_EQ(ToWalkForm(c.path, c.gameDirectory), c.walkForm) << c.name;
  }
}

TEST(GeneratorUtilityTest, LowerCaseFileNamesAndDirectoryChange) {
  // The last two bytes are one non-ASCII capital letter in UTF-8. They must come through
  // unchanged, since altering a single byte could turn a file name into one that does not exist.
  EXPECT_EQ(ToLower(std::string("Data/LEVEL1.Pak\xC3\x89")), "data/level1.pak\xC3\x89");
  EXPECT_EQ(ToLower(std::wstring(L"Bin/GAME.So")), L"bin/game.so");

  const struct {
    const char* name;
    const char* fileName;
    const char* extension;
  } cases[] = {
      {"ordinary", "game.so", ".so"},       {"last dot counts", "data.tar.gz", ".gz"},
      {"no dot", "README", ""},             {"trailing dot", "archive.", ""},
      {"hidden name", ".profile", ".profile"},
  };
  // Both strings start filled and are carried from row to row, so leftovers show up: after
  // "data.tar.gz" the extension holds ".gz", and "README" must empty it.
  std::string scratch = "left over";
  std::string extension = "left over";
  for (const auto& c : cases) {
    AssignFileNameAndExtension(c.fileName, scratch, extension);
    EXPECT_EQ(scratch, c.fileName) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }

  ScopedTempDir dir("generator-chdir");
  ASSERT_TRUE(dir.ok());
  // The working directory belongs to the process, so it is remembered here and set back at the end
  // for the tests that follow.
  const std::filesystem::path start = std::filesystem::current_path();
  EXPECT_FALSE(ChangeDirectory(dir.Join("missing")));
  EXPECT_EQ(std::filesystem::current_path(), start);
  EXPECT_TRUE(ChangeDirectory(dir.path()));
  // The system reports the working directory with symbolic links resolved, so the temporary path
  // has to be resolved too before the two can be equal.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  std::filesystem::current_path(start);
}

// A game directory below a temporary folder, the log captured and the working directory given
// back after every test, since a successful Initialize changes it.
class CatalogueGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    // The canonical form lets the tests compare paths below it directly with the working directory
    // the system reports.
    game_ = CanonicalPath(root_.path()) + "/game/";
    std::filesystem::create_directories(game_);
    start_ = std::filesystem::current_path();
    // `log_` lends its buffer to std::cout until TearDown. The old buffer must be back before the
    // fixture is destroyed, or std::cout would write into a dead one.
    savedOut_ = std::cout.rdbuf(log_.rdbuf());
    savedVerbosity_ = gLogVerbosity;
    // Expected texts include [Info] lines, so the level is fixed here and does not depend on what
    // ran before.
    gLogVerbosity = 3;
  }
  void TearDown() override {
    std::cout.rdbuf(savedOut_);
    gLogVerbosity = savedVerbosity_;
    std::filesystem::current_path(start_);
  }

  // A failed ASSERT leaves only this helper; the calling test runs on, already marked as failed.
  void File(const std::string& relative, const std::string& content = "x") {
    ASSERT_TRUE(WriteTestFile(game_ + relative, content));
  }

  static ConfigFile Config(const std::string& searchOptions) {
    ConfigFile config;
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(config.Parse("search_options\n{\n" + searchOptions + "\n}\n"));
    return config;
  }

  std::shared_ptr<HashCatalogue> catalogue_ = std::make_shared<HashCatalogue>(kTestProductId);
  ScopedTempDir root_{"generator"};
  std::string game_;  // canonical, with a trailing '/'
  std::filesystem::path start_;
  std::ostringstream log_;
  std::streambuf* savedOut_ = nullptr;
  uint32_t savedVerbosity_ = 3;
};

TEST_F(CatalogueGeneratorTest, InitializeResults) {
  File("a.dat");
  // A sibling of the game folder that is never created, so entering it must fail.
  const std::string missingGame = root_.path() + "/no-such-game/";
  const struct {
    const char* name;
    std::string searchOptions;
    std::string gameDirectory;
    ResultCode result;
    std::string log;
  } cases[] = {
      {"search options refused", "exclude_extensions = [ \".log\" ];", game_, kInitFailedConfig,
       "[Err!] Either include_paths or exclude_paths must be specified.\n"},
      {"include patterns match nothing", "include_paths = [ \"missing\" ];", game_,
       kInitFailedConfig,
       "[Warn] The following did not match any files, consider removing it: '" + game_ +
           "./missing'.\n"
           "[Err!] include_paths was specified but did not match any files.\n"},
      {"game directory cannot be entered: no message of the generator's own",
       "exclude_paths = [ \"logs\" ];", missingGame, kInitFailedWorkingDirectory,
       "[Warn] The following did not match any files, consider removing it: '" + missingGame +
           "./logs'.\n"
           "[Warn] exclude_paths was specified but did not match any files.\n"},
      {"accepted", "include_paths = [ \"a.dat\" ];", game_, kOk,
       "[Info] The following matched certain files in the target directory: '" + game_ +
           "./a.dat'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Failing rows expect the process to be still in `start_`, which would not hold after a row
    // that succeeded.
    std::filesystem::current_path(start_);
    log_.str("");
    CatalogueGenerator generator(catalogue_, "/opt/tools/fennrick");
    EXPECT_EQ(generator.GetTargetDirectory(), "");
    EXPECT_EQ(generator.Initialize(Config(c.searchOptions), c.gameDirectory), c.result);
    // The directory is kept even when Initialize fails, so this holds for every row.
    EXPECT_EQ(generator.GetTargetDirectory(), c.gameDirectory);
    EXPECT_EQ(generator.GetCatalogue(), catalogue_);
    EXPECT_EQ(log_.str(), c.log);
    // Only a successful run enters the game directory.
    const std::filesystem::path expected =
        c.result == kOk ? std::filesystem::path(game_).parent_path() : start_;
    // parent_path turns ".../game/" into ".../game". Path comparison treats those two as
    // different, and the system reports the one without the slash.
    EXPECT_EQ(std::filesystem::current_path(), expected);
  }
}

TEST_F(CatalogueGeneratorTest, WarnsWhenTheToolLiesAtTheTopOfTheGameDirectory) {
  const std::string warning =
      "[Warn] It is not recommended to run the Fennrick from the target directory! The tool "
      "itself must not be distributed to end-users!\n";
  File("fennrick");
  File("sub/fennrick-old");
  const struct {
    const char* name;
    const char* programPath;
    bool warned;
  } cases[] = {
      {"tool file at the top", "/opt/tools/fennrick", true},
      {"bare program name", "fennrick", true},
      {"only one level deeper", "/opt/tools/fennrick-old", false},
      {"no such file", "/opt/tools/other", false},
      {"program path without a file name", "", false},
  };
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(start_);
    log_.str("");
    CatalogueGenerator generator(catalogue_, c.programPath);
    // Leaving "sub" out keeps "sub/fennrick-old" from the stored names, so one expected list fits
    // all rows.
    ASSERT_EQ(generator.Initialize(Config("exclude_paths = [ \"sub\" ];"), game_), kOk);
    EXPECT_EQ(generator.IsToolInTargetDirectory(), c.warned);
    // A search, not a full comparison, because Initialize also logs about the pattern.
    EXPECT_EQ(log_.str().find(warning) != std::string::npos, c.warned) << log_.str();
    // The warning does not keep the tool's file out: the search options select it.
    ASSERT_EQ(generator.CreateCatalogue(key.get(), {}, "tool.bin"), kOk);
    // "tool.bin" is relative and lands in the game directory, now the working directory. From the
    // second row on, the previous row's copy is there already and must not be listed.
    EXPECT_EQ(StoredNames(*catalogue_, game_ + "tool.bin"), Names{"fennrick"});
  }
}

TEST_F(CatalogueGeneratorTest, CreateCatalogueRefusals) {
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  {
    CatalogueGenerator generator(catalogue_, "fennrick");
    generator.AddExclusion("a.bin");  // without a file search: nothing happens
    // The empty path is judged before the missing file search, so it gives the I/O error even on a
    // generator that was never initialized.
    EXPECT_EQ(generator.CreateCatalogue(key.get(), {}, ""), kCatalogueIOError);
    EXPECT_EQ(generator.CreateCatalogue(key.get(), {}, "a.bin"), kCatalogueError);
  }
  EXPECT_EQ(log_.str(), "");

  // Every file selected is over the size threshold: nothing to catalogue.
  File("big.dat", std::string(1000001, 'x'));
  // Gives the exclude pattern something to match. With this folder left out, "big.dat" is the sole
  // candidate, and at 1000001 bytes it is one byte over the limit of 1 * 1000000.
  File("Ondrafel/Certificates/base.cer");
  CatalogueGenerator generator(catalogue_, "fennrick");
  ASSERT_EQ(generator.Initialize(
                Config("exclude_paths = [ \"Ondrafel\" ]; exclude_size_threshold = 1;"), game_),
            kOk);
  log_.str("");
  // This refusal comes before any file is collected: the size warning appears once in the log
  // below, from the second call.
  EXPECT_EQ(generator.CreateCatalogue(key.get(), {}, ""), kCatalogueIOError);
  EXPECT_EQ(generator.CreateCatalogue(key.get(), {}, "base.bin"), kCatalogueError);
  EXPECT_EQ(log_.str(),
            "[Warn] [Warning] File larger than exclude_size_threshold (1000000 bytes) left out of "
            "the catalogue, unprotected: './big.dat' (1000001 bytes).\n"
            "[Err!] Cannot create an empty catalogue, at least all executables and libraries "
            "must be included.");
  EXPECT_FALSE(std::filesystem::exists(game_ + "base.bin"));
}

struct OwnOutputsCase {
  const char* name;
  std::string selection;        // the pattern list of "search_options"
  std::string certificatePath;  // given to AddExclusion
  std::string cataloguePath;    // given to CreateCatalogue
  std::string writtenAt;        // where the catalogue lands, below the game directory
  // Compared element by element, so the order counts; names appear after aliasing, "bin/game.so"
  // as "binaries/game.so".
  Names stored;
};

// The run's own outputs, left by an earlier run, stay out of the catalogue however their paths
// are given; a file of the same name elsewhere, "runtime.conf" and the aliases are unaffected.
// In include mode they stay out also when a pattern names them one by one: an old catalogue and
// certificate in the new catalogue could never verify.
TEST_F(CatalogueGeneratorTest, OwnOutputsStayOutOfTheCatalogue) {
  TestKey key("game.key");
  ASSERT_TRUE(key.ok());
  const std::string folder = "Ondrafel/Certificates/";
  const std::string exclude = "exclude_paths = [ \"logs\" ];";
  // "sub/mod1.bin" shares its name with the mod catalogue but lies in another folder, so it has to
  // stay listed even when "mod1.bin" is the output.
  const Names all = {folder + "runtime.conf", "binaries/game.so", "sub/mod1.bin"};
  const OwnOutputsCase cases[] = {
      {"main catalogue, absolute paths", exclude, game_ + folder + "base.cer",
       game_ + folder + "base.bin", folder + "base.bin", all},
      {"mod catalogue, bare names", exclude, "mod1.cer", "mod1.bin", "mod1.bin", all},
      {"include mode, the certificate folder named",
       "include_paths = [ \"bin\", \"Ondrafel/Certificates/\" ];", game_ + folder + "base.cer",
       game_ + folder + "base.bin", folder + "base.bin",
       {folder + "runtime.conf", "binaries/game.so"}},
      {"include mode, the old outputs named",
       "include_paths = [ \"bin\", \"Ondrafel/Certificates/*\" ];", game_ + folder + "base.cer",
       game_ + folder + "base.bin", folder + "base.bin",
       {folder + "runtime.conf", "binaries/game.so"}},
  };
  for (const OwnOutputsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row left the process inside the game folder, so it must step out before the
    // folder is deleted.
    std::filesystem::current_path(start_);
    // Without a fresh folder, the "base.bin" and "base.cer" of the first row would be ordinary
    // files to the mod catalogue row and end up in its list.
    std::filesystem::remove_all(game_);
    File("bin/game.so", "engine");
    File("sub/mod1.bin", "nested, not an output");
    File(folder + "runtime.conf", "settings");
    File("logs/session.log", "log");
    // Outputs of an earlier run.
    File(c.writtenAt, "old catalogue");
    // Swaps the four characters of ".bin" for ".cer": "mod1.bin" has 8 characters, the first 4 are
    // kept, giving "mod1.cer".
    File(c.writtenAt.substr(0, c.writtenAt.size() - 4) + ".cer", "old certificate");

    CatalogueGenerator generator(catalogue_, "fennrick");
    ASSERT_EQ(generator.Initialize(
                  Config(c.selection + "\nalias_paths = ( [\"bin/\", \"binaries/\"] );"), game_),
              kOk);
    // Must follow Initialize, which makes the file search that holds the exclusions. Only the
    // certificate is named, since CreateCatalogue leaves out its own target.
    generator.AddExclusion(c.certificatePath);
    ASSERT_EQ(generator.CreateCatalogue(key.get(), {}, c.cataloguePath), kOk);
    // The certificate beside the catalogue is just the text "old certificate", which does not
    // matter to an unverified listing.
    EXPECT_EQ(StoredNames(*catalogue_, game_ + c.writtenAt), c.stored);
  }
}

}  // namespace
}  // namespace fennrick
