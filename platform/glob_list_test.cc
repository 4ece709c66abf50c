/*
 * Checks GlobList and GlobCompare against real files in a temporary folder. A typical test builds
 * a small tree, runs Glob or Add with chosen flags, then compares the result code and the stored
 * texts in table order. Growth, table form and Free are checked on the list's public fields
 * directly. The permission test hands its work to another user and gets its failures back as text,
 * while the comparison test needs no files at all.
 */
#include "platform/glob_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// The stored texts, in table order, whatever form the table is in.
std::vector<std::string> Texts(GlobList& list) {
  // This converts the caller's list in place, so itemForm is 1 afterwards. A test that looks at
  // offsets or at the form Glob left behind must do so before calling Texts.
  list.ToAddressForm();
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list.itemCount; ++i) {
    // A std::string cannot be built from a null pointer, so a missing text gets a visible marker
    // instead.
    texts.push_back(list.items[i].text == nullptr ? "<null>" : list.items[i].text);
  }
  return texts;
}

// Each test gets a fresh fixture object, and with it a folder of its own, so names such as "d" and
// "f" can be reused from test to test.
class GlobListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
  }
  // A failed ASSERT in this helper or in Directory returns from the helper only; the calling test
  // is marked as failed but runs on.
  void File(const std::string& relative, const std::string& contents = "x") {
    ASSERT_TRUE(WriteTestFile(dir_.Join(relative), contents));
  }
  // mkdir creates a single level, so parents come first: "d" before "d/sub".
  void Directory(const std::string& relative) {
    ASSERT_EQ(mkdir(dir_.Join(relative).c_str(), 0775), 0);
  }

  ScopedTempDir dir_{"glob-list"};
  std::string root_;
};

TEST_F(GlobListTest, TableAndBufferGrowByDoubling) {
  GlobList list;
  // The text takes two bytes, the letter and its terminating zero, hence bufferUsed 2 below.
  ASSERT_EQ(list.Add("a", false), 0);
  EXPECT_EQ(list.itemCapacity, 32);
  EXPECT_EQ(list.bufferCapacity, 1024u);
  EXPECT_EQ(list.bufferUsed, 2u);

  for (int i = 1; i < 31; ++i) ASSERT_EQ(list.Add("a", false), 0);
  EXPECT_EQ(list.itemCount, 31);
  EXPECT_EQ(list.itemCapacity, 32);
  // The table grows as soon as itemCount + 1 reaches the capacity: at the 32nd path.
  ASSERT_EQ(list.Add("a", false), 0);
  EXPECT_EQ(list.itemCapacity, 64);
  EXPECT_EQ(Texts(list), std::vector<std::string>(32, "a"));
}

TEST_F(GlobListTest, LargeFirstPathGrowsBufferStraightToFittingPowerOfTwo) {
  GlobList list;
  const std::string path(3000, 'p');
  // The path needs 3001 bytes with its zero, so a single call has to pass 1024 and 2048 and arrive
  // at 4096.
  ASSERT_EQ(list.Add(path.c_str(), false), 0);
  EXPECT_EQ(list.bufferCapacity, 4096u);
  EXPECT_EQ(Texts(list), std::vector<std::string>{path});

  // Texts stored before a growth step stay readable after the buffer moved.
  const std::string second(5000, 'q');
  ASSERT_EQ(list.Add(second.c_str(), false), 0);
  EXPECT_EQ(list.bufferCapacity, 8192u);  // 3001 + 5001 bytes fit below 8192
  EXPECT_EQ(Texts(list), (std::vector<std::string>{path, second}));
}

TEST_F(GlobListTest, PrefixGoesBeforeEveryAddedPathAndGlobEmptiesIt) {
  File("f");
  GlobList list;
  strcpy(list.prefix, "pre/");
  ASSERT_EQ(list.Add("one", false), 0);
  // Were the prefix still set during this call, the second text would start with "pre/" as well.
  ASSERT_EQ(list.Glob((root_ + "/f").c_str()), 0);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"pre/one", root_ + "/f"}));
  EXPECT_EQ(list.prefix[0], '\0');
}

TEST_F(GlobListTest, DirectoryMarks) {
  Directory("d");
  Directory("d/sub");
  File("d/file");

  GlobList unmarked(kGlobKeepOrder);
  ASSERT_EQ(unmarked.Glob((root_ + "/d/s*").c_str()), 0);
  ASSERT_EQ(unmarked.Glob((root_ + "/d/").c_str()), 0);
  EXPECT_EQ(Texts(unmarked), (std::vector<std::string>{root_ + "/d/sub", root_ + "/d/"}));

  // The mark is added without regard to a slash already there: the plain path "/d/" becomes
  // "/d//", while the match "/d/sub" becomes "/d/sub/". The file matched by "f*" gets none.
  GlobList marked(kGlobKeepOrder | kGlobMarkDirectories);
  ASSERT_EQ(marked.Glob((root_ + "/d/s*").c_str()), 0);
  ASSERT_EQ(marked.Glob((root_ + "/d/").c_str()), 0);
  ASSERT_EQ(marked.Glob((root_ + "/d/f*").c_str()), 0);
  EXPECT_EQ(Texts(marked), (std::vector<std::string>{root_ + "/d/sub/", root_ + "/d//",
                                                     root_ + "/d/file"}));
}

TEST_F(GlobListTest, SkipDotEntriesComparesTheWholeText) {
  // Only ".." and the directory "." are dropped. ".hidden" merely begins with a dot, and the last
  // "." is passed as a non-directory, so the flag does not apply to it.
  GlobList list(kGlobSkipDotEntries);
  EXPECT_EQ(list.Glob("."), 0);  // an existing directory, dropped
  EXPECT_EQ(list.Add("..", true), 0);
  EXPECT_EQ(list.Add(".hidden", true), 0);
  EXPECT_EQ(list.Add(".", false), 0);  // not a directory: kept
  EXPECT_EQ(Texts(list), (std::vector<std::string>{".hidden", "."}));
}

TEST_F(GlobListTest, PlainPathWithBracketsIsLookedUpLiterally) {
  File("a[1].txt");
  File("a1");
  GlobList list;
  EXPECT_EQ(list.Glob((root_ + "/a[1].txt").c_str()), 0);
  EXPECT_EQ(list.Glob((root_ + "/a[1]").c_str()), 1);  // would match a1 as a bracket expression
  EXPECT_EQ(Texts(list), std::vector<std::string>{root_ + "/a[1].txt"});
}

TEST_F(GlobListTest, SortRunsPerCallUnlessSortingFromStart) {
  Directory("z");
  Directory("y");
  for (const char* name : {"z/b", "z/A", "z/c", "y/b", "y/a"}) File(name);

  // The second call sorts just its own two entries, so the z paths stay ahead of the y paths
  // although they sort after them.
  GlobList runs;
  ASSERT_EQ(runs.Glob((root_ + "/z/*").c_str()), 0);
  ASSERT_EQ(runs.Glob((root_ + "/y/*").c_str()), 0);
  EXPECT_EQ(runs.itemForm, 1);
  EXPECT_EQ(Texts(runs), (std::vector<std::string>{root_ + "/z/A", root_ + "/z/b", root_ + "/z/c",
                                                   root_ + "/y/a", root_ + "/y/b"}));

  // sortStart keeps its default of 0, so the second call sorts all five entries together and the y
  // paths move to the front.
  GlobList whole(kGlobSortFromStart);
  ASSERT_EQ(whole.Glob((root_ + "/z/*").c_str()), 0);
  ASSERT_EQ(whole.Glob((root_ + "/y/*").c_str()), 0);
  EXPECT_EQ(Texts(whole), (std::vector<std::string>{root_ + "/y/a", root_ + "/y/b",
                                                    root_ + "/z/A", root_ + "/z/b",
                                                    root_ + "/z/c"}));
}

TEST_F(GlobListTest, KeepOrderLeavesTheTableInOffsetForm) {
  File("one");
  File("two");
  GlobList list(kGlobKeepOrder);
  ASSERT_EQ(list.Glob((root_ + "/*").c_str()), 0);
  ASSERT_EQ(list.itemCount, 2);
  EXPECT_EQ(list.itemForm, 0);
  EXPECT_EQ(list.items[0].offset, 0);
  // The first text takes the root's length plus 4 for "/one" and 1 for its zero. With a root of 10
  // characters the second text starts at 15. Both names have three letters, so the offset does not
  // depend on which comes first.
  EXPECT_EQ(list.items[1].offset, static_cast<int64_t>(root_.size() + 5));
}

TEST_F(GlobListTest, KeepPatternStoresWhatMatchedNothing) {
  GlobList list(kGlobKeepPattern);
  const std::string wildcard = root_ + "/*.none";
  const std::string plain = root_ + "/missing";
  // Both texts are stored, but the results differ: a wildcard pattern still gives 1, whereas a
  // kept plain path gives 0. The result alone therefore does not tell a caller that the plain path
  // is missing.
  EXPECT_EQ(list.Glob(wildcard.c_str()), 1);
  EXPECT_EQ(list.Glob(plain.c_str()), 0);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{wildcard, plain}));

  GlobList without;
  EXPECT_EQ(without.Glob(wildcard.c_str()), 1);
  EXPECT_EQ(without.Glob(plain.c_str()), 1);
  EXPECT_EQ(without.itemCount, 0);
}

TEST_F(GlobListTest, TypeFilters) {
  Directory("d");
  File("f");
  const std::string pattern = root_ + "/*";
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> stored;
  } cases[] = {
      {"no filter", 0, {root_ + "/d", root_ + "/f"}},
      {"directories only", kGlobDirectoriesOnly, {root_ + "/d"}},
      {"files only", kGlobFilesOnly, {root_ + "/f"}},
      {"both: nothing", kGlobDirectoriesOnly | kGlobFilesOnly, {}},
  };
  for (const Case& c : cases) {
    GlobList list(c.flags);
    EXPECT_EQ(list.Glob(pattern.c_str()), 0) << c.name;  // something matched, even if dropped
    EXPECT_EQ(Texts(list), c.stored) << c.name;
  }
}

// Run as an unprivileged user, whom the permissions stop (root passes them); the open folder
// beside the locked one shows that only the lock stops the search. Every way of reaching into
// the locked folder stops, naming the path that could not be read; a missing folder does not.
TEST_F(GlobListTest, StopOnErrorReportsAnUnreadableDirectory) {
  Directory("locked");
  File("locked/x");
  File("open/x");
  // Another user must be able to list and search the root; otherwise the search would be stopped
  // there, before it reached either folder.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  // The lock comes after "locked/x" is written, because a folder with mode 0 lets an ordinary user
  // create nothing in it.
  ASSERT_EQ(chmod(dir_.Join("locked").c_str(), 0), 0);
  const struct {
    const char* pattern;  // below the temporary folder
    int32_t result;
    const char* unreadable;  // below the temporary folder; empty: none
  } cases[] = {
      {"/open/*", 0, ""},
      {"/locked/*", -2, "/locked"},
      {"/locked/x", -2, "/locked/x"},
      {"/*/x", -2, "/locked/x"},
      {"/lock?d/x", -2, "/locked/x"},
      {"/missing/*", 1, ""},
      {"/missing/x", 1, ""},
      {"/open/x/*", 1, ""},
  };
  // Mismatches are collected in one string and returned, so the single check after the call
  // reports every failing case together.
  const std::string failure = testing::RunAsUnprivilegedUser([&]() -> std::string {
    std::string failures;
    for (const auto& c : cases) {
      const std::string pattern = root_ + c.pattern;
      GlobList stopping(kGlobStopOnError);
      const int32_t result = stopping.Glob(pattern.c_str());
      // An empty entry must stay empty; adding the root to it would demand a read error in the
      // cases that expect none.
      const std::string unreadable = *c.unreadable == '\0' ? "" : root_ + c.unreadable;
      if (result != c.result) {
        failures += std::string(c.pattern) + ": " + std::to_string(result) + "; ";
      }
      if (result == -2 && stopping.itemCount != 0) {
        failures += std::string(c.pattern) + ": stored; ";
      }
      if (stopping.readErrorPath != unreadable ||
          stopping.readErrorNumber != (unreadable.empty() ? 0 : EACCES)) {
        failures += std::string(c.pattern) + ": read error '" + stopping.readErrorPath + "' " +
                    std::to_string(stopping.readErrorNumber) + "; ";
      }
    }
    // Without the flag a locked folder counts as holding no match: alone it gives 1, and beside
    // the open folder it is passed over. Both calls append to the same list, so the final
    // comparison also shows that the first stored nothing.
    GlobList lenient;
    if (lenient.Glob((root_ + "/locked/*").c_str()) != 1) failures += "lenient: not 1; ";
    if (lenient.Glob((root_ + "/*/x").c_str()) != 0 ||
        Texts(lenient) != std::vector<std::string>{root_ + "/open/x"}) {
      failures += "lenient: not the open file alone; ";
    }
    return failures;
  });
  EXPECT_EQ(failure, "");
}

TEST_F(GlobListTest, FreeLeavesAnEmptyReusableList) {
  File("f");
  GlobList list;
  ASSERT_EQ(list.Glob((root_ + "/*").c_str()), 0);
  list.Free();
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.buffer, nullptr);
  EXPECT_EQ(list.itemCount, 0);
  list.Free();  // a second release, and the destructor's, are harmless
  // Glob appends, so finding exactly one text afterwards shows that the entry from before Free is
  // gone.
  ASSERT_EQ(list.Glob((root_ + "/*").c_str()), 0);
  EXPECT_EQ(Texts(list), std::vector<std::string>{root_ + "/f"});
}

TEST(GlobCompareTest, CaseInsensitiveWithMissingTextsFirst) {
  // GlobItem::text is a plain char*, which a string literal cannot initialise, so the texts are
  // writable arrays.
  char a[] = "a", upperB[] = "B", abc[] = "abc", upperAbc[] = "ABC";
  // The first two rows tell the comparison from a bytewise one, in which 'B' (66) would come
  // before 'a' (97).
  struct Case {
    const char* name;
    char* first;
    char* second;
    int sign;
  } cases[] = {
      {"lower a before upper B", a, upperB, -1},
      {"upper B after lower a", upperB, a, 1},
      {"letter case ignored", abc, upperAbc, 0},
      {"prefix first", a, abc, -1},
      {"missing before text", nullptr, a, -1},
      {"text after missing", a, nullptr, 1},
      {"two missing equal", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    GlobItem first, second;
    first.text = c.first;
    second.text = c.second;
    const int result = GlobCompare(&first, &second);
    // strcasecmp promises only the sign of its result, so it is reduced to -1, 0 or 1: for -7 this
    // gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
  }
}

}  // namespace
}  // namespace fennrick
