/*
 * Builds small trees in a temporary folder, indexes them and checks which paths Lookup finds and
 * what it leaves in its output. The fixture supplies the folder and the root; each test writes its
 * files before Initialize, because the index sees only what is on disk during the scan. One
 * further test runs the fixture's tests again in a child process whose directory listings report
 * no entry types, so both ways of telling a folder from a file are covered.
 */
#include "platform/case_insensitive_path_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/text_encoding.h"
#include "tests/preload_shim.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::PreloadValue;
using testing::ReadTestFile;
using testing::ScopedTempDir;
using testing::WriteTestFile;

class CaseInsensitivePathIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    // No trailing slash here: Initialize adds it, and the paths below add their own.
    root = utf8_to_wchar(dir.Join("game"));
  }
  // No test makes the folders it names, so this relies on WriteTestFile to create missing parents.
  bool Write(const std::string& relative) { return WriteTestFile(dir.Join("game/" + relative), "x"); }

  ScopedTempDir dir;
  std::wstring root;
};

TEST_F(CaseInsensitivePathIndexTest, FindsOnDiskSpellingBelowRoot) {
  ASSERT_TRUE(Write("Data/A.pak"));
  ASSERT_TRUE(Write("readme.TXT"));
  ASSERT_TRUE(Write("Deep/Er/.Hidden"));
  // The relative target resolves from the link's own folder, so a scan that followed it would
  // enter Link/A.pak.
  ASSERT_EQ(symlink("Data", dir.Join("game/Link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("game/Pipe").c_str(), 0600), 0);

  CaseInsensitivePathIndex index;
  ASSERT_TRUE(index.Initialize(root));
  EXPECT_TRUE(index.GetMessage().empty());

  struct Case {
    const char* name;
    std::wstring path;
    bool found;
    std::wstring spelling;
  };
  // A path that does not begin with the root's exact text is looked up whole, so the /GAME/ case
  // searches for a full path among relative keys. The root itself strips to nothing and is refused
  // before the search.
  const Case cases[] = {
      {"below root, other case", root + L"/DATA/a.PAK", true, L"Data/A.pak"},
      {"root-relative", L"README.txt", true, L"readme.TXT"},
      {"nested hidden file", root + L"/deep/er/.hidden", true, L"Deep/Er/.Hidden"},
      {"link entered as a file", L"link", true, L"Link"},
      {"link not followed", L"Link/A.pak", false, L""},
      {"special file entered as a file", L"pipe", true, L"Pipe"},
      {"directory is no entry", L"data", false, L""},
      {"outside the root", L"other/Data/A.pak", false, L""},
      {"root compared with its case", utf8_to_wchar(dir.path()) + L"/GAME/Data/A.pak", false, L""},
      {"the root itself", root + L"/", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old text in the output shows that a miss empties it.
    std::wstring spelling = L"stale";
    EXPECT_EQ(index.Lookup(c.path, spelling), c.found);
    EXPECT_EQ(spelling, c.spelling);
  }

  // Refused before the stored root is replaced; the lookup after it would fail to strip its prefix
  // otherwise.
  EXPECT_FALSE(index.Initialize(utf8_to_wchar(dir.path()))) << "already filled";
  std::wstring spelling;
  EXPECT_TRUE(index.Lookup(root + L"/data/a.pak", spelling)) << "root unchanged";
}

// Names that are not UTF-8 have no wide form: such a file is not entered and such a folder is
// not descended into, under any other text; every other entry is kept.
TEST_F(CaseInsensitivePathIndexTest, NamesThatAreNotUtf8AreLeftOut) {
  ASSERT_TRUE(Write("Good.dat"));
  // In UTF-8 the byte e9 must be followed by continuation bytes, and neither '.' nor 'p' is one.
  // Neither is a hex digit either, so the escape ends where intended.
  ASSERT_TRUE(Write("sub/caf\xe9.dat"));
  ASSERT_TRUE(Write("d\xe9p/Inner.dat"));

  CaseInsensitivePathIndex index;
  EXPECT_TRUE(index.Initialize(root));
  std::wstring spelling;
  EXPECT_TRUE(index.Lookup(L"good.dat", spelling));
  EXPECT_EQ(spelling, L"Good.dat");
  EXPECT_FALSE(index.Lookup(L"sub/u82w_error", spelling)) << "a file entered under other text";
  EXPECT_FALSE(index.Lookup(L"u82w_error/inner.dat", spelling))
      << "a folder descended into under other text";
}

TEST_F(CaseInsensitivePathIndexTest, CaseOnlyDuplicateKeepsFirstAndNamesSecond) {
  ASSERT_TRUE(Write("x/File"));
  ASSERT_TRUE(Write("x/file"));
  ASSERT_TRUE(Write("y/other"));
  // Eight neighbours, a to h, show where the scan of x stopped.
  for (char name = 'a'; name < 'i'; ++name) ASSERT_TRUE(Write(std::string("x/") + name));

  CaseInsensitivePathIndex index;
  ASSERT_TRUE(index.Initialize(root));
  const std::wstring& message = index.GetMessage();
  const std::wstring prefix = L"Two versions of the same file exist: x/";
  // Directory order is not specified, so either spelling may come second; the message tells which.
  ASSERT_TRUE(message == prefix + L"File." || message == prefix + L"file.") << wchar_to_utf8(message);
  const bool fileCameSecond = message == prefix + L"File.";

  std::wstring spelling;
  ASSERT_TRUE(index.Lookup(L"x/FILE", spelling));
  EXPECT_EQ(spelling, fileCameSecond ? L"x/file" : L"x/File") << "the first one keeps the key";
  EXPECT_TRUE(index.Lookup(L"Y/Other", spelling)) << "the parent's scan goes on";

  // Of x's other files, those that the directory lists before the second spelling are entered
  // and those after it are not.
  DIR* listing = opendir(dir.Join("game/x").c_str());
  // Relies on the unchanged directory listing its entries in the same order as during the scan.
  ASSERT_NE(listing, nullptr);
  bool secondSeen = false;
  int entered = 0;
  int skipped = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == "File" || name == "file") {
      if (message == prefix + utf8_to_wchar(name) + L".") secondSeen = true;
      continue;
    }
    SCOPED_TRACE(name);
    // For the order a, File, b, file, c, the message names "file": a and b are found, c is not.
    EXPECT_EQ(index.Lookup(utf8_to_wchar("x/" + name), spelling), !secondSeen);
    ++(secondSeen ? skipped : entered);
  }
  closedir(listing);
  // Only the sum is fixed, since the second spelling may come before or after all eight.
  EXPECT_EQ(entered + skipped, 8);
}

TEST_F(CaseInsensitivePathIndexTest, RefusedAndEmptyIndexes) {
  CaseInsensitivePathIndex missingRoot;
  EXPECT_FALSE(missingRoot.Initialize(root + L"/missing"));

  CaseInsensitivePathIndex index;
  EXPECT_FALSE(index.Initialize(L""));
  EXPECT_FALSE(index.ScanDirectory(L""));

  std::wstring spelling = L"kept";
  EXPECT_FALSE(index.Lookup(L"", spelling));
  EXPECT_EQ(spelling, L"kept") << "an empty path leaves the output alone";
  // Without a root StripRoot gives empty text, so Lookup fails after it has cleared the output.
  EXPECT_FALSE(index.Lookup(L"anything", spelling));
  EXPECT_EQ(spelling, L"");
  EXPECT_EQ(index.StripRoot(L"anything"), L"");
}

// Some file systems report no entry types in their listings. The index's tests run again in a
// child with a preloaded shim that hides every entry's type: until now a folder of unreported
// type was entered as a file and never scanned, and "." and ".." were entered too.
TEST(CaseInsensitivePathIndexUnknownTypeTest, EveryCaseHoldsWhereListingsReportNoType) {
  ScopedTempDir dir("path-index-shim");
  ASSERT_TRUE(dir.ok());
  const std::string marker = dir.Join("types-hidden");
  const std::string output = dir.Join("output");
  const std::string preload = PreloadValue(FENNRICK_UNKNOWN_TYPE_SHIM);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both output streams go to the file so that the parent can show the child's failures. _exit
    // leaves without running the exit handlers copied from the parent.
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    // The dynamic loader reads this at program start, hence the exec rather than a plain fork.
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("FENNRICK_UNKNOWN_TYPE_MARKER", marker.c_str(), 1);
    // Runs this same binary again. The filter does not match this test's own suite, which keeps
    // the child from starting another child.
    execl("/proc/self/exe", "path-index-tests", "--gtest_filter=CaseInsensitivePathIndexTest.*",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string log = ReadTestFile(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  struct stat markerStatus;
  EXPECT_EQ(stat(marker.c_str(), &markerStatus), 0) << "the shim hid no entry's type";
  // An exit status of 0 alone could also come from a filter that matched no test.
  EXPECT_NE(log.find("[       OK ] CaseInsensitivePathIndexTest.FindsOnDiskSpellingBelowRoot"),
            std::string::npos)
      << log;
}

TEST(CaseInsensitivePathIndexKeyTest, MakeKeyLowerCasesEveryCharacter) {
  EXPECT_EQ(CaseInsensitivePathIndex::MakeKey(L"Data/SUB/File.PAK"), L"data/sub/file.pak");
}

}  // namespace
}  // namespace fennrick
