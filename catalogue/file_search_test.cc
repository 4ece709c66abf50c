#include "catalogue/file_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;
using Files = std::vector<std::string>;

// Collects everything the logger writes while it lives.
class CapturedLog {
 public:
  // rdbuf(new) installs the new buffer and returns the old one, so this one call both starts the
  // capture and fills saved_. The old verbosity is copied here, before the body overwrites it.
  explicit CapturedLog(uint32_t verbosity = 3)
      : saved_(std::cout.rdbuf(text_.rdbuf())), savedVerbosity_(gLogVerbosity) {
    gLogVerbosity = verbosity;
  }
  // Puts the old buffer back before text_ is destroyed; otherwise std::cout would keep a pointer
  // to a dead buffer. Captures may nest, as the inner one saves the outer one's buffer and is
  // destroyed first.
  ~CapturedLog() {
    std::cout.rdbuf(saved_);
    gLogVerbosity = savedVerbosity_;
  }
  std::string text() const { return text_.str(); }

 private:
  // Must stay declared before saved_: members are initialised in declaration order, and the
  // initialiser of saved_ already uses this stream's buffer.
  std::ostringstream text_;
  std::streambuf* saved_;
  uint32_t savedVerbosity_;
};

// Sets just this one list, since a section with both pattern lists is refused. The key is created
// even for empty patterns, so an empty list still selects include mode.
ConfigSection Include(Files patterns) {
  ConfigSection section;
  section.lists["include_paths"] = std::move(patterns);
  return section;
}

ConfigSection Exclude(Files patterns) {
  ConfigSection section;
  section.lists["exclude_paths"] = std::move(patterns);
  return section;
}

// Works on its own copy. For tests where the order of the walk is not the point; the order is by
// bytes, so "GAME.DLL" comes before "game.so".
Files Sorted(Files files) {
  std::sort(files.begin(), files.end());
  return files;
}

// A temporary game directory that is the working directory while the test runs, as it is when
// the generator collects files.
class FileSearchTest : public ::testing::Test {
 protected:
  // The label lets a derived fixture choose the name of the game directory, which the tests with
  // glob characters in that name rely on.
  FileSearchTest(const char* label = "game") : game_(label) {}

  void SetUp() override {
    ASSERT_TRUE(game_.ok());
    // The trailing slash matters to the expected log texts: a pattern "bin" is logged as base_ +
    // "./bin".
    base_ = game_.path() + "/";
    // Taken before a test calls chdir, so that TearDown can return here and the next test does not
    // start inside this test's directory.
    startDirectory_ = std::filesystem::current_path();
  }
  void TearDown() override { std::filesystem::current_path(startDirectory_); }

  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the file
  // missing.
  void File(const std::string& relative, size_t size = 1) {
    ASSERT_TRUE(WriteTestFile(game_.Join(relative), std::string(size, 'x')));
  }
  // The target is stored as given and need not exist. A relative target is resolved from the
  // folder that holds the link, not from the working directory.
  void Link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(symlink(target.c_str(), game_.Join(relative).c_str()), 0);
  }

  // The files a whole run selects: load, resolve, enter the game directory, walk.
  Files Select(const ConfigSection& section, const Files& exclusions = {}) {
    PosixFileSearch search(nullptr, base_);
    EXPECT_EQ(search.LoadSettings(section), kOk);
    EXPECT_TRUE(search.ResolvePaths());
    EXPECT_EQ(chdir(game_.path().c_str()), 0);
    // Added only after the chdir, because the relative form "./..." names a file below the game
    // directory and the walk looks up the identity of that file from the working directory.
    for (const std::string& path : exclusions) search.AddExclusion(path);
    // The leftover entry shows up in the result if GetFileList appends to the list instead of
    // replacing it.
    Files files{"stale"};
    search.GetFileList("./", "*.*", files);
    return files;
  }

  ScopedTempDir game_;
  std::string base_;
  std::filesystem::path startDirectory_;
};

// Apart from the two cases about the pattern lists themselves, each section starts from a valid
// exclude list, so the one added setting is what makes the load fail.
TEST_F(FileSearchTest, SettingsThatFailTheLoad) {
  ConfigSection both = Include({"bin"});
  both.lists["exclude_paths"] = {"logs"};
  ConfigSection aliasList = Exclude({"logs"});
  aliasList.lists["alias_paths"] = {"a", "b"};
  ConfigSection workingDirectory = Exclude({"logs"});
  workingDirectory.strings["working_directory"] = "/games/x";
  ConfigSection dotsInReplacement = Exclude({"logs"});
  dotsInReplacement.dictionaries["alias_paths"] = {{"bin", "../bin"}};
  ConfigSection colonInSource = Exclude({"logs"});
  colonInSource.dictionaries["alias_paths"] = {{"c:bin", "bin"}};
  ConfigSection notUtf8 = Exclude({"logs"});
  // The byte 0xFF cannot occur in UTF-8. The escape ends before 'n', which is no hex digit, so the
  // text is three bytes long and is logged as 'b<ff>n'.
  notUtf8.dictionaries["alias_paths"] = {{"bin", "b\xFFn"}};

  struct Case {
    const char* name;
    ConfigSection section;
    std::string log;
  } cases[] = {
      {"both pattern lists", both,
       "[Err!] Both include_paths and exclude_paths are specified, only one is allowed.\n"},
      {"no pattern list", ConfigSection{},
       "[Err!] Either include_paths or exclude_paths must be specified.\n"},
      {"alias_paths as a list", aliasList,
       "[Err!] alias_paths is invalid. It must be in a list & array format( "
       "[\"orig1\",\"repl1\"], [\"orig2\",\"repl2\"] ); ... ).\n"},
      {"working_directory given", workingDirectory,
       "[Err!] working_directory found in the .cfg file, please update the file and provide "
       "this through arguments instead."},
      {"'..' in an alias replacement", dotsInReplacement,
       "[Err!] alias_paths is invalid. '..' and ':' are not allowed.All paths are relative to "
       "working_directory.\n"},
      {"':' in an alias source", colonInSource,
       "[Err!] alias_paths is invalid. '..' and ':' are not allowed.All paths are relative to "
       "working_directory.\n"},
      // Its conversion would give the converter's error text as a stored name.
      {"an alias text that is not UTF-8", notUtf8,
       "[Err!] [Error] An alias_paths text is not valid UTF-8: 'b<ff>n'.\n"},
  };
  for (const Case& c : cases) {
    PosixFileSearch search(nullptr, base_);
    CapturedLog log;
    EXPECT_EQ(search.LoadSettings(c.section), kInitFailedConfig) << c.name;
    // Comparing the whole log, not searching it, also proves that nothing but the expected error
    // was written.
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

TEST_F(FileSearchTest, ThresholdWarningsAndValues) {
  const std::string tooLarge =
      "[Warn] exclude_size_threshold exceeds the recommended maximum value of 1024 MB, this is "
      "very likely to cause issues for end-users!\n";
  const std::string tooSmall =
      "[Warn] exclude_size_threshold is below the recommended minimum value of 10 MB, this is "
      "very likely to cause issues for end-users!\n";
  // The setting is multiplied by 1000000 to give bytes: 1025 becomes 1025000000. A value outside
  // 10 to 1024 is still used as given and the load succeeds with a warning; 0 is exempt from the
  // lower limit.
  struct Case {
    const char* name;
    int64_t setting;
    std::string log;
    int64_t bytes;
  } cases[] = {
      {"largest without warning", 1024, "", 1024000000},
      {"one above", 1025, tooLarge, 1025000000},
      {"negative counts as too large", -1, tooLarge, -1000000},
      {"below the minimum", 9, tooSmall, 9000000},
      {"smallest without warning", 10, "", 10000000},
      {"zero switches the rule off", 0, "", 0},
  };
  for (const Case& c : cases) {
    ConfigSection section = Exclude({"logs"});
    section.integers["exclude_size_threshold"] = c.setting;
    PosixFileSearch search(nullptr, base_);
    CapturedLog log;
    EXPECT_EQ(search.LoadSettings(section), kOk) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
    EXPECT_EQ(search.sizeThreshold, c.bytes) << c.name;
  }

  // Written as a string, the setting is absent: no warning and the default.
  ConfigSection quoted = Exclude({"logs"});
  // Settings are kept in one map per type, so a value in the string map is not seen by the lookup
  // of an integer.
  quoted.strings["exclude_size_threshold"] = "5";
  PosixFileSearch search(nullptr, base_);
  CapturedLog log;
  EXPECT_EQ(search.LoadSettings(quoted), kOk);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(search.sizeThreshold, 1024000000);
}

TEST_F(FileSearchTest, SettingsTakenAndExported) {
  ConfigSection section = Exclude({"logs"});
  section.lists["exclude_extensions"] = {".pdb", ".DLL"};
  section.booleans["ignore_files_without_extension"] = true;
  // "bin/x" sorts before "bin\x", so its pair wins once both read "bin/x".
  section.dictionaries["alias_paths"] = {
      {"bin\\x", "second"}, {"bin/x", "first"}, {"data\\maps", "levels\\maps"}};
  PosixFileSearch search(nullptr, base_);
  CapturedLog log;
  ASSERT_EQ(search.LoadSettings(section), kOk);
  EXPECT_EQ(log.text(), "[Warn] ignore_files_without_extension flag has been set.\n");
  EXPECT_EQ(search.excludePatterns, Files{"logs"});
  EXPECT_TRUE(search.includePatterns.empty());
  EXPECT_TRUE(SetContains(".pdb", search.excludedExtensions));
  // Extensions are stored with their case unchanged: ".DLL" was configured, so ".dll" is not
  // found.
  EXPECT_FALSE(SetContains(".dll", search.excludedExtensions));
  EXPECT_TRUE(search.ignoreFilesWithoutExtension);
  // Backslashes become '/' in the source and in the replacement alike. Three pairs shrink to two
  // because "bin\x" and "bin/x" end up as the same key.
  EXPECT_EQ(search.aliases, (std::map<std::string, std::string>{{"bin/x", "first"},
                                                                {"data/maps", "levels/maps"}}));

  // The stale entries in both outputs must vanish, as the export replaces their contents.
  std::vector<std::wstring> wideFiles{L"stale"};
  std::map<std::wstring, std::wstring> wideAliases{{L"stale", L"stale"}};
  search.ExportFileList({"./bin/g\xC3\xA4me.so", "./a"}, wideFiles, wideAliases);
  EXPECT_EQ(wideFiles, (std::vector<std::wstring>{L"./bin/g\u00E4me.so", L"./a"}));
  EXPECT_EQ(wideAliases, (std::map<std::wstring, std::wstring>{{L"bin/x", L"first"},
                                                               {L"data/maps", L"levels/maps"}}));

  // A name that does not convert is refused by its bytes, never exported as the converter's
  // error text, under which another file could be found.
  CapturedLog refusal;
  // 0xE9 opens a three-byte sequence in UTF-8, but '.' follows instead of a continuation byte, so
  // the conversion must fail. The valid "./a" before it does not save the call.
  EXPECT_FALSE(search.ExportFileList({"./a", "./caf\xE9.txt"}, wideFiles, wideAliases));
  EXPECT_EQ(refusal.text(), "[Err!] [Error] A file name is not valid UTF-8: './caf<e9>.txt'.\n");
}

TEST_F(FileSearchTest, ExcludeModeWalksTheWholeTreeByTheRules) {
  for (const char* name : {"game.exe", "bin/game.so", "bin/game.pdb", "bin/GAME.DLL",
                           "logs/today.log", "data/maps/a.map", "README", "archive.",
                           "data.tar.gz", ".hidden.exe", ".git/config.txt", "data/.cache/x.bin"}) {
    File(name);
  }
  ConfigSection section = Exclude({"logs", "bin\\*.pdb"});
  // Extensions are compared exactly, case and dot included: ".dll" leaves "GAME.DLL" in, and "gz"
  // without its dot does not remove "data.tar.gz". Names starting with '.' are left out without
  // any setting, folders such as ".git" with all they hold.
  section.lists["exclude_extensions"] = {".pdb", ".dll", "gz"};

  CapturedLog log;
  // Entries are taken in descending byte order, depth first.
  EXPECT_EQ(Select(section),
            (Files{"./game.exe", "./data.tar.gz",
                   "./data/maps/a.map", "./bin/game.so", "./bin/GAME.DLL", "./archive.",
                   "./README"}));

  // The flag removes "README" and also "archive.", whose dot has nothing after it.
  section.booleans["ignore_files_without_extension"] = true;
  EXPECT_EQ(Sorted(Select(section)), (Files{"./bin/GAME.DLL", "./bin/game.so", "./data.tar.gz",
                                            "./data/maps/a.map", "./game.exe"}));
}

TEST_F(FileSearchTest, SizeThresholdCountsMillionsOfBytes) {
  // A setting of 1 means 1000000 bytes and the comparison is strict, so a file of exactly that
  // size stays. With -1 the limit is -1000000, which even an empty file exceeds.
  File("exact.bin", 1000000);
  File("above.bin", 1000001);  // still below 1048576
  struct Case {
    const char* name;
    int64_t setting;
    Files selected;
  } cases[] = {
      {"file at the limit kept, one byte more left out", 1, {"./exact.bin"}},
      {"zero switches the rule off", 0, {"./above.bin", "./exact.bin"}},
      {"negative leaves out every file", -1, {}},
  };
  for (const Case& c : cases) {
    ConfigSection section = Exclude({"none"});
    section.integers["exclude_size_threshold"] = c.setting;
    CapturedLog log;
    EXPECT_EQ(Sorted(Select(section)), c.selected) << c.name;
  }
}

// The size rule weighs files only: a directory whose own entry is larger than the threshold is
// still walked. A file left out by it is not protected, so the warning naming it and its size
// comes at the default level; until now only -v showed it.
TEST_F(FileSearchTest, SizeRuleSkipsOnlyFilesAndWarnsOfEach) {
  File("data/level.pak", 100);
  File("data/big.pak", 101);
  // Driven by hand because the setting counts millions of bytes, while this test needs a limit of
  // 100 bytes, set on the object between the load and the walk.
  PosixFileSearch search(nullptr, base_);
  CapturedLog log;
  ASSERT_EQ(search.LoadSettings(Exclude({"none"})), kOk);
  ASSERT_TRUE(search.ResolvePaths());
  // Below the size of any directory entry ("data" takes at least one 4096-byte block).
  search.sizeThreshold = 100;
  ASSERT_EQ(chdir(game_.path().c_str()), 0);
  Files files;
  // Still true: a file left out by the size rule is a warning and does not make the list
  // incomplete.
  EXPECT_TRUE(search.GetFileList("./", "*.*", files));
  EXPECT_EQ(files, Files{"./data/level.pak"});
  // Searches the log instead of comparing it whole, since the pattern "none" matches nothing and
  // adds warnings of its own.
  EXPECT_NE(log.text().find("[Warn] [Warning] File larger than exclude_size_threshold (100 bytes) "
                            "left out of the catalogue, unprotected: './data/big.pak' (101 "
                            "bytes).\n"),
            std::string::npos)
      << log.text();
}

TEST_F(FileSearchTest, ExcludeModeMessagesAndPatternForms) {
  File("bin/game.so");
  File("game.exe");
  // The slash of "bin/" is dropped, giving "./bin", the form in which the walk names the folder.
  // Only then are the two equal and the folder skipped.
  ConfigSection section = Exclude({"bin/", "missing*"});
  {
    // Needs verbosity 4 for the "[Verb]" line. The messages about patterns come first, from
    // ResolvePaths; the excluded path is logged later, during the walk.
    CapturedLog log(4);
    EXPECT_EQ(Select(section), Files{"./game.exe"});
    EXPECT_EQ(log.text(),
              "[Info] The following matched certain files in the target directory: '" + base_ +
                  "./bin'.\n"
                  "[Warn] The following did not match any files, consider removing it: '" +
                  base_ + "./missing*'.\n"
                  "[Verb] Excluded path: './bin'\n");
  }
  {
    // Of two trailing slashes one stays, so the stored path never equals a walk entry.
    CapturedLog log;
    EXPECT_EQ(Sorted(Select(Exclude({"bin//"}))), (Files{"./bin/game.so", "./game.exe"}));
  }
  {
    CapturedLog log;
    // Exclude patterns that match nothing cost only warnings: ResolvePaths still succeeds and the
    // full tree is listed. In include mode the same situation is an error.
    EXPECT_EQ(Sorted(Select(Exclude({"nothing"}))), (Files{"./bin/game.so", "./game.exe"}));
    EXPECT_EQ(log.text(),
              "[Warn] The following did not match any files, consider removing it: '" + base_ +
                  "./nothing'.\n"
                  "[Warn] exclude_paths was specified but did not match any files.\n");
  }
}

// The run's own files stay out in both modes, also when an include pattern names them, however
// it spells them; "runtime.conf" beside them is selected.
// By name and under any other name: a hard link, or a link to their folder.
TEST_F(FileSearchTest, ExplicitExclusionsKeepTheRunsOutputsOut) {
  File("Ondrafel/Certificates/base.bin");
  File("Ondrafel/Certificates/base.cer");
  File("Ondrafel/Certificates/runtime.conf");
  File("sub/base.bin");
  // Both names lead to one file, so the second can be recognised only by file identity, not by its
  // path.
  ASSERT_EQ(link(game_.Join("Ondrafel/Certificates/base.bin").c_str(),
                 game_.Join("sub/hard.bin").c_str()),
            0);
  Link("Ondrafel/Certificates", "certlink");
  // "./base.bin" does not exist, and an exclusion without a file is accepted. It must not affect
  // "sub/base.bin" either, because whole paths are compared, not file names.
  const Files own = {"./Ondrafel/Certificates/base.bin", "./Ondrafel/Certificates/base.cer",
                     "./base.bin"};
  // Cases that spell the folder differently expect that spelling back with "./" in front, as in
  // "././Ondrafel//Certificates/runtime.conf". Paths are normalised for the comparison with the
  // run's own files, not for the list.
  const Files runtime = {"./Ondrafel/Certificates/runtime.conf"};
  struct Case {
    const char* name;
    ConfigSection section;
    Files selected;
  } cases[] = {
      {"exclude mode", Exclude({"none"}), {runtime[0], "./sub/base.bin"}},
      {"include mode, the folder's files named by a wildcard",
       Include({"Ondrafel/Certificates/*"}), runtime},
      {"include mode, the folder named", Include({"Ondrafel/Certificates"}), runtime},
      {"include mode, spelt with './' and '//'", Include({"./Ondrafel//Certificates/*"}),
       {"././Ondrafel//Certificates/runtime.conf"}},
      {"include mode, the folder spelt with './'", Include({"./Ondrafel/Certificates"}),
       {"././Ondrafel/Certificates/runtime.conf"}},
      {"include mode, the catalogue itself named",
       Include({"Ondrafel/Certificates/base.bin", "sub"}), {"./sub/base.bin"}},
      {"include mode, the folder reached through a link", Include({"certlink"}),
       {"./certlink/runtime.conf"}},
      {"include mode, a hard link of the catalogue named", Include({"sub/hard.bin"}), {}},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    // Select also expects ResolvePaths to succeed, even where the result is empty: the hard link
    // does match its pattern and is dropped only by GetFileList.
    EXPECT_EQ(Sorted(Select(c.section, own)), c.selected) << c.name;
  }
}

TEST_F(FileSearchTest, IncludeModeNamedFilesBypassTheRules) {
  for (const char* name : {"bin/game.so", "bin/game.pdb", "bin/.hidden.so", "bin/extra.so",
                           "data/a.pak", "data/b.pak", "data/c.txt", ".settings", "tool.pdb",
                           "out.bin", "other.txt"}) {
    File(name);
  }
  // Two files over the limit of 1000000 bytes set below: "bin/big.so" is met by the walk and
  // dropped, while "huge.dat" is named by a pattern and kept.
  File("bin/big.so", 2000000);
  File("huge.dat", 2000000);
  ConfigSection section =
      Include({"bin", "data\\*.pak", ".settings", "tool.pdb", "huge.dat", "out.bin",
               "bin/game.so"});
  // "tool.pdb" is named and stays despite this; "bin/game.pdb" is found below an included folder
  // and goes. In the same way ".settings" stays and "bin/.hidden.so" goes.
  section.lists["exclude_extensions"] = {".pdb"};
  section.integers["exclude_size_threshold"] = 1;
  CapturedLog log;
  // Below an included directory every rule applies; a file that a pattern names is listed as it
  // is, and twice when a directory pattern reaches it too, unless it is one of the run's own
  // files (the explicit exclusions).
  EXPECT_EQ(Sorted(Select(section, {"./out.bin", "./data/b.pak", "./bin/extra.so"})),
            (Files{"./.settings", "./bin/game.so", "./bin/game.so", "./data/a.pak",
                   "./huge.dat", "./tool.pdb"}));
}

TEST_F(FileSearchTest, IncludePatternsThatMatchNothing) {
  File("game.exe");
  struct Case {
    const char* name;
    Files patterns;
    std::string log;
  } cases[] = {
      {"no match", {"missing.exe"},
       "[Warn] The following did not match any files, consider removing it: '" + base_ +
           "./missing.exe'.\n"
           "[Err!] include_paths was specified but did not match any files.\n"},
      // An empty include list selects nothing rather than the whole directory.
      {"empty list", {}, "[Err!] include_paths was specified but did not match any files.\n"},
  };
  for (const Case& c : cases) {
    PosixFileSearch search(nullptr, base_);
    // Patterns without a match are no fault of the settings, so the load succeeds and ResolvePaths
    // is what reports them.
    ASSERT_EQ(search.LoadSettings(Include(c.patterns)), kOk) << c.name;
    CapturedLog log;
    EXPECT_FALSE(search.ResolvePaths()) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
    ASSERT_EQ(chdir(game_.path().c_str()), 0);
    // Even after the failed ResolvePaths the walk must clear the old entry and not fall back to
    // listing the whole directory.
    Files files{"stale"};
    search.GetFileList("./", "*.*", files);
    EXPECT_TRUE(files.empty()) << c.name;
  }
}

TEST_F(FileSearchTest, SymbolicLinks) {
  File("real/file.txt");
  File("target.txt");
  // These targets are absolute. The walk skips all three links in exclude mode, so each real file
  // appears once, under its real path.
  Link(base_ + "target.txt", "linked.txt");
  Link(base_ + "real", "linkdir");
  Link(base_ + "nowhere", "dangling.txt");
  {
    CapturedLog log;
    EXPECT_EQ(Sorted(Select(Exclude({"none"}))), (Files{"./real/file.txt", "./target.txt"}));
  }
  {
    CapturedLog log;
    // Named links are followed, and the results carry the link's name: "./linkdir/file.txt", not
    // "./real/file.txt".
    EXPECT_EQ(Sorted(Select(Include({"linked.txt", "linkdir"}))),
              (Files{"./linkdir/file.txt", "./linked.txt"}));
  }
}

TEST_F(FileSearchTest, PathsThatCannotBeOpened) {
  File("gone.txt");
  PosixFileSearch search(nullptr, base_);
  ASSERT_EQ(search.LoadSettings(Include({"gone.txt"})), kOk);
  {
    CapturedLog log;
    ASSERT_TRUE(search.ResolvePaths());
  }
  ASSERT_EQ(chdir(game_.path().c_str()), 0);
  ASSERT_EQ(unlink("gone.txt"), 0);
  CapturedLog log;
  Files files;
  EXPECT_FALSE(search.GetFileList("./", "*.*", files));
  search.RecursePath("./missing/", "*.*", files);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(log.text(),
            "[Err!] The following path couldn't be opened: './gone.txt'. (2: No such file or "
            "directory)\n"
            "[Err!] Unable to open './missing/'.\n");
}

// Run as an unprivileged user, whom the permissions stop (root passes them): the directory is
// reported, the walk goes on past it, and the list is marked incomplete.
TEST_F(FileSearchTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  File("locked/x.txt");
  File("open/y.txt");
  // Lets the unprivileged user enter the game directory, so that "locked" is the only obstacle.
  ASSERT_EQ(chmod(game_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(game_.Join("locked").c_str(), 0), 0);
  // The steps report a failure as returned text that names the failed check, and the test compares
  // that text afterwards instead of asserting inside the callback.
  const std::string failure = testing::RunAsUnprivilegedUser([&]() -> std::string {
    PosixFileSearch search(nullptr, base_);
    // The excluded file lies in the locked folder, so its pattern cannot be looked up; in exclude
    // mode that does not make ResolvePaths fail.
    if (search.LoadSettings(Exclude({"locked/x.txt"})) != kOk || !search.ResolvePaths()) {
      return "load";
    }
    // Starts after ResolvePaths, so only messages of the walk are compared.
    CapturedLog log;
    if (chdir(game_.path().c_str()) != 0) return "cannot enter the game directory";
    Files files;
    if (search.GetFileList("./", "*.*", files)) return "the list was not marked incomplete";
    if (files != Files{"./open/y.txt"}) return "the walk did not go on past the directory";
    if (log.text() != "[Err!] Unable to open './locked/'.\n") return "log: " + log.text();
    return "";
  });
  EXPECT_EQ(failure, "");
}

// Game directories whose names hold glob characters: only the configured patterns act as
// patterns.
class GlobCharacterGameDirectoryTest : public FileSearchTest,
                                       public ::testing::WithParamInterface<const char*> {
 protected:
  // GetParam is static and its value is set before the fixture is built, so it can already be used
  // for the base class.
  GlobCharacterGameDirectoryTest() : FileSearchTest(GetParam()) {}
};

TEST_P(GlobCharacterGameDirectoryTest, PatternsMatchBelowTheGameDirectory) {
  File("bin/game.so");
  File("bin/tool.so");
  File("data/[1].pak");
  File("data/1.pak");
  File("readme.txt");
  CapturedLog log;
  EXPECT_EQ(Sorted(Select(Include({"bin/*.so", "data/[1].pak"}))),
            (Files{"./bin/game.so", "./bin/tool.so", "./data/[1].pak"}));
  // "b?n" must still act as a pattern and match "bin", whatever characters the game directory's
  // name holds.
  EXPECT_EQ(Sorted(Select(Exclude({"b?n", "data"}))), Files{"./readme.txt"});
}

// Taken as patterns, "game[1]" would match "game1" and "game\[x]" would match "game[x]", neither
// of them the directory itself; "game*?" would match its own name but also others, such as
// "game12".
INSTANTIATE_TEST_SUITE_P(Names, GlobCharacterGameDirectoryTest,
                         ::testing::Values("game[1]", "game*?", "game\\[x]"));

}  // namespace
}  // namespace fennrick
