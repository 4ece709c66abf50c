/*
 * Runs the path functions over tables of small texts, chosen around the points where a plain
 * prefix or substring match would give the wrong answer. Output strings are filled with old text
 * before a call, so that a function which should clear or keep them is caught when it does
 * otherwise. The last test walks the length limit of ToDirectoryPath byte by byte.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fennrick {
namespace {

TEST(IsPathWithinTest, Cases) {
  struct Case {
    const char* name;
    const wchar_t* path;
    const wchar_t* directory;
    bool expected;
  };
  // The last row has a '/' just where "a/b" would end, so it passes the separator test and only
  // the comparison of the texts can reject it.
  const Case cases[] = {
      {"below", L"a/b/c", L"a/b", true},
      {"sibling sharing a prefix", L"a/bc", L"a/b", false},
      {"equal", L"a/b", L"a/b", true},
      {"directory with slash longer than path", L"a/b", L"a/b/", false},
      {"directory ending in slash", L"a/b/c", L"a/b/", true},
      {"empty directory", L"a/b", L"", false},
      {"different case", L"A/b/c", L"a/b", false},
      {"backslash is no separator", L"a/b\\c", L"a/b", false},
      {"different text of right shape", L"x/y/z", L"a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsPathWithin(c.path, c.directory)) << c.name;
}

TEST(PathBelowTest, Cases) {
  const struct {
    const char* name;
    const char* path;
    const char* directory;
    bool below;
    const char* relative;
  } cases[] = {
      {"below", "/games/x/sub/a.so", "/games/x/", true, "sub/a.so"},
      {"the directory itself", "/games/x/", "/games/x/", false, ""},
      {"sibling sharing a prefix", "/games/xy/a.so", "/games/x/", false, ""},
      {"elsewhere", "/etc/hostname", "/games/x/", false, ""},
      {"empty directory", "a.so", "", false, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a refusal which did not clear relative would show.
    std::string relative = "stale";
    EXPECT_EQ(GetPathBelow(c.path, c.directory, relative), c.below) << c.name;
    EXPECT_EQ(relative, c.relative) << c.name;
  }
}

TEST(LeavesItsFolderTest, Cases) {
  // "bin/..x/a..b" contains double dots but no part equal to "..", while "bin/.." ends in such a
  // part with no '/' behind it, which checks the end of the loop.
  const struct {
    const char* name;
    const wchar_t* path;
    bool leaves;
  } cases[] = {
      {"plain", L"bin/game.so", false},
      {"absolute", L"/bin/game.so", true},
      {"leading ..", L"../outside.txt", true},
      {".. inside", L"bin/../../x", true},
      {".. alone", L"..", true},
      {"trailing ..", L"bin/..", true},
      {"dots in a name", L"bin/..x/a..b", false},
      {"a name that begins with ..", L"..file", false},
      {"root alone", L"/", true},
      {".. after an empty part", L"dir//../x", true},
      {"one dot", L"./bin/.", false},
      {"empty", L"", false},
      {"backslash is no separator", L"bin\\..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LeavesItsFolder(c.path), c.leaves) << c.name;
}

TEST(PathPartsTest, FileNameAndDirectoryParts) {
  struct Case {
    const char* name;
    const wchar_t* path;
    // Counted in characters from the start of path; the 8 in the first row is the length of
    // "dir/sub\".
    size_t fileNameOffset;
    bool hasDirectory;
    std::wstring directory;
  };
  const Case cases[] = {
      {"mixed separators", L"dir/sub\\name.bin", 8, true, L"dir/sub\\"},
      {"trailing slash", L"dir/", 0, false, L""},
      {"no separator", L"name", 0, false, L""},
      {"three parts", L"a/b/c", 4, true, L"a/b/"},
      {"root file", L"/x", 1, true, L"/"},
      {"empty", L"", 0, false, L""},
  };
  for (const Case& c : cases) {
    // Compares pointers, which proves that the result lies inside the argument and is no copy.
    // Offset 0 means that path itself came back.
    EXPECT_EQ(c.path + c.fileNameOffset, GetFileNamePart(c.path)) << c.name;
    std::wstring directory = L"old";
    EXPECT_EQ(c.hasDirectory, GetDirectoryPart(c.path, directory)) << c.name;
    EXPECT_EQ(c.directory, directory) << c.name;
  }
  std::wstring directory = L"old";
  // A null path must still empty the old text, unlike in SplitExtension.
  EXPECT_FALSE(GetDirectoryPart(nullptr, directory));
  EXPECT_TRUE(directory.empty());
}

TEST(SplitExtensionTest, Cases) {
  struct Case {
    const char* name;
    // Serves as the expected name too, since SplitExtension stores the whole path there.
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"search crosses separators", "dir.old/file", ".old/file"},
      {"last dot", "archive.tar.gz", ".gz"},
      {"dot at the end", "name.", ""},
      {"no dot", "name", ""},
      {"hidden file", ".profile", ".profile"},
  };
  for (const Case& c : cases) {
    std::string name = "x";
    std::string extension = "y";
    SplitExtension(c.path, name, extension);
    EXPECT_EQ(c.path, name) << c.name;
    EXPECT_EQ(c.extension, extension) << c.name;

    const std::string path(c.path);
    const std::string expected(c.extension);
    std::wstring wideName = L"x";
    std::wstring wideExtension = L"y";
    // The temporary wide string lasts until the end of the full expression, so the pointer from
    // c_str() stays valid during the call.
    SplitExtension(std::wstring(path.begin(), path.end()).c_str(), wideName, wideExtension);
    EXPECT_EQ(std::wstring(path.begin(), path.end()), wideName) << c.name;
    EXPECT_EQ(std::wstring(expected.begin(), expected.end()), wideExtension) << c.name;
  }
  std::string name = "kept";
  std::string extension = "kept";
  // A bare nullptr would fit the char and the wchar_t overload equally; the cast picks one.
  SplitExtension(static_cast<const char*>(nullptr), name, extension);
  EXPECT_EQ("kept", name);
  EXPECT_EQ("kept", extension);
}

TEST(WindowsPathTextTest, BackslashesAndDriveLetters) {
  std::string path = "a\\b\\\\c/d";
  // Backslashes are replaced one by one, so the doubled one becomes "//" and is not collapsed.
  NormalizeSlashes(path);
  EXPECT_EQ("a/b//c/d", path);

  EXPECT_TRUE(StartsWithBackslash("\\\\server"));
  EXPECT_FALSE(StartsWithBackslash("/x"));
  EXPECT_FALSE(StartsWithBackslash(std::string()));
  EXPECT_TRUE(StartsWithBackslash(std::wstring(L"\\x")));
  EXPECT_FALSE(StartsWithBackslash(std::wstring()));

  EXPECT_TRUE(HasDriveLetter("C:\\x"));
  EXPECT_TRUE(HasDriveLetter("C:"));
  EXPECT_FALSE(HasDriveLetter("C"));
  EXPECT_FALSE(HasDriveLetter(":C"));
  EXPECT_TRUE(HasDriveLetter(std::wstring(L"d:/")));
  EXPECT_FALSE(HasDriveLetter(std::wstring(L"d")));
}

TEST(ToDirectoryPathTest, Cases) {
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  };
  // dirname ignores a trailing slash, so "a/b/" gives "a" before the '/' is added. For "/" it
  // gives "/", and the added one makes "//".
  const Case cases[] = {
      {"file in a directory", "/usr/lib/x.so", "/usr/lib/"},
      {"plain file name", "file", "./"},
      {"root", "/", "//"},
      {"trailing slash", "a/b/", "a/"},
      {"relative", "a/b", "a/"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_TRUE(ToDirectoryPath(path)) << c.name;
    EXPECT_EQ(c.expected, path) << c.name;
  }
  std::string tooLong(4096, 'a');
  EXPECT_FALSE(ToDirectoryPath(tooLong));
  EXPECT_EQ(std::string(4096, 'a'), tooLong);
  // 4094 + 2 = 4096 bytes: the limit applies to the input, even though the directory alone would
  // be shorter.
  std::string longest = std::string(4094, 'a') + "/b";
  ASSERT_EQ(4096u, longest.size());
  EXPECT_FALSE(ToDirectoryPath(longest));
  // 4093 + 2 = 4095 bytes is the longest input accepted; one byte of the buffer remains for the
  // terminator.
  std::string fits = std::string(4093, 'a') + "/b";
  EXPECT_TRUE(ToDirectoryPath(fits));
  EXPECT_EQ(std::string(4093, 'a') + "/", fits);
}

}  // namespace
}  // namespace fennrick
