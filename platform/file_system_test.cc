/*
 * Runs the file-system functions against real files, directories, links and FIFOs. Tests on the
 * fixture work inside a fresh temporary directory, so they create and name their inputs by short
 * relative paths, and whatever is written to std::cout lands in a string stream that they can
 * compare. The tests of pure path text touch no disk and do without the fixture. The working
 * directory and std::cout belong to the whole process, so two of the fixture's tests must not run
 * at once in one process.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::FifoWatchdog;
using testing::MakeFifo;
using testing::MakeSparseFile;
using testing::ScopedTempDir;
using testing::WriteTestFile;

// A fresh temporary directory that is also the working directory for the test, with standard
// output captured so that warnings can be checked; both are restored afterwards.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    savedCwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    char resolved[4096];
    // getcwd and realpath report paths with links resolved. The temporary directory may itself lie
    // behind a link, so expectations are built on this resolved form and not on dir_.path().
    ASSERT_NE(realpath(dir_.path().c_str(), resolved), nullptr);
    root_ = resolved;
    // rdbuf installs the new buffer and returns the old one. The old one has to be back in place
    // before captured_ is destroyed, or std::cout would write into a dead buffer.
    savedBuffer_ = std::cout.rdbuf(captured_.rdbuf());
  }
  void TearDown() override {
    std::cout.rdbuf(savedBuffer_);
    // TearDown runs before the members are destroyed, so the process has left the temporary
    // directory by the time dir_ goes away.
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
  }
  // Holds everything written since SetUp and is not reset by reading, so an expectation on it
  // covers the whole test up to that point.
  std::string Output() const { return captured_.str(); }

  ScopedTempDir dir_{"fennrick-fs"};
  std::string root_;  // the temporary directory's path with links resolved
  std::string savedCwd_;
  std::ostringstream captured_;
  std::streambuf* savedBuffer_ = nullptr;
};

TEST_F(FileSystemTest, GetAbsolutePath) {
  ASSERT_TRUE(WriteTestFile("file.txt", "x"));
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "link"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);

  struct Row {
    const char* name;
    std::string path;
    bool ok;
    std::string out;
  };
  // The link row expects the target's name, root_/real and not root_/link. The last row's 5000
  // characters exceed the 4096-byte path limit, so the lookup itself fails.
  const Row rows[] = {
      {"empty path", "", false, ""},
      {"missing path", "nothing-here", false, ""},
      {"dangling link", "dangling", false, ""},
      {"relative file", "file.txt", true, root_ + "/file.txt"},
      {"link resolved", "link", true, root_ + "/real"},
      {"dot dot and trailing slash", "real/../real/", true, root_ + "/real"},
      {"root itself", "/", true, "/"},
      {"too long", std::string(5000, 'a'), false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts non-empty so that a failing call which forgets to clear its output shows up as
    // "stale".
    std::string out = "stale";
    EXPECT_EQ(GetAbsolutePath(row.path, out), row.ok);
    EXPECT_EQ(out, row.out);
  }
}

TEST_F(FileSystemTest, ResolveDirectoryPath) {
  ASSERT_TRUE(WriteTestFile("file.txt", "x"));
  struct Row {
    const char* name;
    std::string path;
    bool ok;
    std::string out;
  };
  // The slash is added only where it is missing: "." gives root_ plus one slash, while "/" does
  // not become "//". The file row pins down that the kind of the target is not checked.
  const Row rows[] = {
      {"empty path", "", false, ""},
      {"missing path", "gone/", false, ""},
      {"dot", ".", true, root_ + "/"},
      {"root keeps one slash", "/", true, "/"},
      {"a regular file resolves as well", "file.txt", true, root_ + "/file.txt/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out = "stale";
    EXPECT_EQ(ResolveDirectoryPath(row.path, out), row.ok);
    EXPECT_EQ(out, row.out);
  }
}

TEST_F(FileSystemTest, WorkingDirectoryFollowsSetWorkingDirectory) {
  EXPECT_EQ(GetWorkingDirectory(), root_);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_TRUE(SetWorkingDirectory("sub"));
  EXPECT_EQ(GetWorkingDirectory(), root_ + "/sub");
  // A failed change must leave the directory alone; the next line still finds root_/sub. The name
  // is looked up relative to sub, since the first call has already moved there.
  EXPECT_FALSE(SetWorkingDirectory("no-such-dir"));
  EXPECT_EQ(GetWorkingDirectory(), root_ + "/sub");
}

TEST_F(FileSystemTest, RecursiveMakeDirectoryCreatesEveryPrefixEndingInSlash) {
  // The prefixes that end before a slash are a, a/b and a/b/c, so here the final slash is what
  // gets c created.
  EXPECT_TRUE(MakeDirectory("a/b/c/", true));
  EXPECT_TRUE(IsDirectory(std::string("a/b/c")));
  EXPECT_TRUE(MakeDirectory("a/b/c/", true));  // again: existing prefixes are fine
  // Without recursion this is a plain mkdir of a directory that is already there, which counts as
  // failure.
  EXPECT_FALSE(MakeDirectory("a/b/c/", false));

  // The text after the last '/' is never created.
  EXPECT_FALSE(MakeDirectory("out/dir", true));
  // The call returned false although it did create the parent: the result speaks only of the full
  // path, and partial work stays on disk.
  EXPECT_TRUE(IsDirectory(std::string("out")));
  EXPECT_FALSE(FileExists("out/dir"));

  // The doubled slash yields the prefixes x, x/ and x//y. The second names the directory just made
  // and counts as already existing.
  EXPECT_TRUE(MakeDirectory("x//y/", true));
  EXPECT_TRUE(IsDirectory(std::string("x/y")));

  // An absolute path begins with a slash, so the text before its first slash is empty. That must
  // not lead to a warning, which the final check on the output covers.
  const std::string absolute = root_ + "/abs/olute/";
  EXPECT_TRUE(MakeDirectory(absolute.c_str(), true));
  EXPECT_TRUE(IsDirectory(absolute));

  EXPECT_EQ(Output(), "");
}

TEST_F(FileSystemTest, NonRecursiveMakeDirectory) {
  EXPECT_TRUE(MakeDirectory("single", false));
  EXPECT_TRUE(IsDirectory(std::string("single")));
  EXPECT_FALSE(MakeDirectory("single", false));
  // mkdir makes one level only, so a missing parent is an error. It is told by the result alone;
  // the empty output shows that the non-recursive form logs nothing.
  EXPECT_FALSE(MakeDirectory("missing-parent/child", false));
  EXPECT_EQ(Output(), "");
}

TEST_F(FileSystemTest, RecursiveMakeDirectoryWarnsForEachPrefixBelowARegularFile) {
  ASSERT_TRUE(WriteTestFile("blocker", "file"));
  // The prefix blocker exists, though as a file, so mkdir reports it as existing and no warning
  // follows. Both blocker/b and blocker/b/c then fail with ENOTDIR, and the walk goes on after the
  // first failure, which gives two warnings in path order.
  EXPECT_FALSE(MakeDirectory("blocker/b/c/", true));
  const unsigned notDir = ENOTDIR;
  EXPECT_EQ(Output(), "[Warn] mkdir failed for: 'blocker/b' with: " + std::to_string(notDir) +
                          ".\n[Warn] mkdir failed for: 'blocker/b/c' with: " +
                          std::to_string(notDir) + ".\n");
}

TEST_F(FileSystemTest, ExistenceAndDirectoryQueries) {
  ASSERT_TRUE(WriteTestFile("file.txt", "x"));
  // The accented directory is created along with the file inside it. Its name checks that narrow
  // paths pass through as UTF-8 and that wide paths are converted to the same bytes.
  ASSERT_TRUE(WriteTestFile("d\u00e9j\u00e0/inner.txt", "x"));

  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_TRUE(FileExists("file.txt"));
  EXPECT_TRUE(FileExists("d\u00e9j\u00e0"));

  EXPECT_FALSE(IsDirectory(std::string("file.txt")));
  EXPECT_FALSE(IsDirectory(std::string("missing")));
  EXPECT_TRUE(IsDirectory(std::string("d\u00e9j\u00e0")));
  EXPECT_TRUE(IsDirectory(std::wstring(L"d\u00e9j\u00e0")));
  EXPECT_FALSE(IsDirectory(std::wstring(L"d\u00e9j\u00e0/inner.txt")));
  EXPECT_FALSE(IsDirectory(std::wstring(L"missing")));
}

TEST_F(FileSystemTest, FileSizeNarrowAndWide) {
  ASSERT_TRUE(WriteTestFile("empty", ""));
  ASSERT_TRUE(WriteTestFile("ten", "0123456789"));
  ASSERT_TRUE(WriteTestFile("\u6587\u4ef6", "abc"));

  // The cast picks the overload; a bare nullptr would fit the narrow and the wide pointer equally
  // well and not compile.
  EXPECT_EQ(GetFileSize(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(GetFileSize("missing"), 0);
  EXPECT_EQ(GetFileSize("empty"), 0);
  EXPECT_EQ(GetFileSize("ten"), 10);

  // The wide form tells a file that cannot be queried from an empty one.
  EXPECT_EQ(GetFileSize(static_cast<const wchar_t*>(nullptr)), 0);
  EXPECT_EQ(GetFileSize(L"missing"), -1);
  EXPECT_EQ(GetFileSize(L"empty"), 0);
  EXPECT_EQ(GetFileSize(L"ten"), 10);
  EXPECT_EQ(GetFileSize(L"\u6587\u4ef6"), 3);
}

TEST_F(FileSystemTest, ReadWholeFile) {
  ASSERT_TRUE(WriteTestFile("empty", ""));
  ASSERT_TRUE(WriteTestFile("ten", "0123456789"));
  ASSERT_EQ(mkdir("folder", 0755), 0);

  struct Row {
    const char* name;
    const char* path;
    uint64_t maxBytes;
    bool ok;
    std::string contents;
  };
  // A cap of 4 on ten bytes succeeds with "0123", so true does not mean that the file was read to
  // its end. A cap of 0 fails even on a file with contents, because success requires a non-empty
  // result.
  const Row rows[] = {
      {"whole file", "ten", UINT64_MAX, true, "0123456789"},
      {"capped to four bytes", "ten", 4, true, "0123"},
      {"cap above the size", "ten", 11, true, "0123456789"},
      {"empty file", "empty", UINT64_MAX, false, ""},
      {"missing file", "missing", UINT64_MAX, false, ""},
      {"zero bytes allowed", "ten", 0, false, ""},
      {"directory", "folder", UINT64_MAX, false, ""},
      {"null path", nullptr, UINT64_MAX, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(ReadWholeFile(row.path, out, row.maxBytes), row.ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), row.contents);
  }
}

TEST_F(FileSystemTest, ReadWholeFileWide) {
  // The explicit length of 3 keeps the embedded zero byte; built from the literal alone, the
  // string would stop after "a".
  ASSERT_TRUE(WriteTestFile("caf\u00e9.bin", std::string("a\0b", 3)));
  std::vector<uint8_t> out = {9};
  EXPECT_TRUE(ReadWholeFile(L"caf\u00e9.bin", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 0, 'b'}));

  EXPECT_TRUE(ReadWholeFile(L"caf\u00e9.bin", out, 1));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a'}));

  // The vector still holds the byte of the read before, so finding it empty afterwards shows that
  // a cap of 0 clears it too.
  EXPECT_FALSE(ReadWholeFile(L"caf\u00e9.bin", out, 0));
  EXPECT_TRUE(out.empty());

  out = {9};
  EXPECT_FALSE(ReadWholeFile(static_cast<const wchar_t*>(nullptr), out));
  EXPECT_TRUE(out.empty());

  // A path that cannot be converted reaches the system as the conversion's error text.
  const wchar_t unconvertible[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  out = {9};
  EXPECT_FALSE(ReadWholeFile(unconvertible, out));
  EXPECT_TRUE(out.empty());
}

// Only regular files are read, and opening never waits: a FIFO without a writer, a directory
// and a device are refused at once, whether the path is examined before it is opened or only the
// opened descriptor is, and the file tells why it did not open. A regression that blocks on the
// FIFO is released by the watchdog and reported.
TEST_F(FileSystemTest, ReadersRefuseAnythingButARegularFile) {
  ASSERT_TRUE(MakeFifo("fifo"));
  ASSERT_EQ(mkdir("folder", 0755), 0);
  // A device that delivers bytes without end: a reader that accepted it with no cap would never
  // finish.
  ASSERT_EQ(symlink("/dev/zero", "device"), 0);
  ASSERT_TRUE(WriteTestFile("ten", "0123456789"));
  ASSERT_EQ(symlink("ten", "link-to-ten"), 0);

  struct Row {
    const char* name;
    const char* path;
    bool regular;
    int openError;  // the errno of a failed open; 0 for a refusal of the kind
  };
  // Only the missing row carries an errno, since there the lookup fails. The other refused rows
  // name something that exists, so they must report 0 and the wrong-kind flag instead.
  const Row rows[] = {
      {"FIFO without a writer", "fifo", false, 0},
      {"directory", "folder", false, 0},
      {"character device behind a link", "device", false, 0},
      {"missing", "missing", false, ENOENT},
      {"regular file", "ten", true, 0},
      {"link to a regular file", "link-to-ten", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Armed anew for each row and kept over both ways of opening and both whole-file readers, as
    // each of them could block on the FIFO.
    FifoWatchdog watchdog({"fifo"});
    for (const PathCheck check : {PathCheck::kBeforeOpening, PathCheck::kOnDescriptor}) {
      InputFile file;
      EXPECT_EQ(file.Open(row.path, check), row.regular);
      EXPECT_EQ(file.IsOpen(), row.regular);
      // The two explanations exclude each other: a refusal for the kind has errno 0, a failed
      // lookup has an errno and leaves the flag unset.
      EXPECT_EQ(file.IsNotRegularFile(), !row.regular && row.openError == 0);
      EXPECT_EQ(file.GetOpenError(), row.openError);
      EXPECT_EQ(file.GetSize(), row.regular ? 10u : 0u);
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadWholeFile(row.path, out), row.regular);
    EXPECT_EQ(ReadBoundedFile(row.path, UINT64_MAX, out),
              row.regular ? BoundedReadResult::kRead : BoundedReadResult::kUnreadable);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Fired()) << "a reader blocked on the FIFO";
  }
}

// A file over the limit is refused whole, before anything is read or allocated for it: an
// 8 GiB sparse file is answered at once.
TEST_F(FileSystemTest, ReadBoundedFile) {
  ASSERT_TRUE(WriteTestFile("empty", ""));
  ASSERT_TRUE(WriteTestFile("ten", "0123456789"));
  // The braces make the shift 64 bits wide: 8 << 30 is 8,589,934,592, which a 32-bit int cannot
  // hold.
  ASSERT_TRUE(MakeSparseFile("huge", uint64_t{8} << 30));

  struct Row {
    const char* name;
    const char* path;
    uint64_t limit;
    BoundedReadResult result;
    std::string contents;
  };
  // The limit is inclusive: ten bytes pass at 10 and are refused at 9. The refused row expects no
  // contents at all, where ReadWholeFile with the same number would hand back the first nine
  // bytes.
  const Row rows[] = {
      {"under the limit", "ten", 11, BoundedReadResult::kRead, "0123456789"},
      {"at the limit", "ten", 10, BoundedReadResult::kRead, "0123456789"},
      {"one byte over the limit", "ten", 9, BoundedReadResult::kTooLarge, ""},
      {"sparse file far over the limit", "huge", 1 << 20, BoundedReadResult::kTooLarge, ""},
      {"empty file", "empty", 10, BoundedReadResult::kUnreadable, ""},
      {"missing file", "missing", 10, BoundedReadResult::kUnreadable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(ReadBoundedFile(row.path, row.limit, out), row.result);
    EXPECT_EQ(std::string(out.begin(), out.end()), row.contents);
    // The vector starts with three elements and the largest accepted file has ten bytes, so 16
    // leaves room for those while any buffer sized for the huge file would exceed it.
    EXPECT_LE(out.capacity(), 16u) << "nothing is allocated for a refused file";
  }
  std::vector<uint8_t> out = {1};
  EXPECT_EQ(ReadBoundedFile(L"ten", 10, out), BoundedReadResult::kRead);
  EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
  // Still holds the ten bytes of the successful read, so the emptiness check below proves that a
  // null path clears it.
  EXPECT_EQ(ReadBoundedFile(static_cast<const wchar_t*>(nullptr), 10, out),
            BoundedReadResult::kUnreadable);
  EXPECT_TRUE(out.empty());
}

TEST_F(FileSystemTest, InputFileReadsAndSeeks) {
  ASSERT_TRUE(WriteTestFile("ten", "0123456789"));
  InputFile file;
  // The marker shows that ReadInto appends after what is there and, on failure, puts the vector
  // back to exactly that.
  std::vector<uint8_t> out = {'>'};
  EXPECT_FALSE(file.ReadInto(out, 1)) << "nothing is open";
  EXPECT_FALSE(file.SeekTo(0));
  ASSERT_TRUE(file.Open("ten"));
  EXPECT_EQ(file.GetSize(), 10u);
  ASSERT_TRUE(file.ReadInto(out, 4));
  EXPECT_EQ(std::string(out.begin(), out.end()), ">0123");
  // Four of ten bytes are consumed, so asking for seven must fail without leaving the six
  // available ones in the vector.
  EXPECT_FALSE(file.ReadInto(out, 7)) << "only six bytes are left";
  EXPECT_EQ(std::string(out.begin(), out.end()), ">0123");
  // Seeking counts from the start of the file, so the test does not depend on where the failed
  // read left the offset. From 8, exactly two bytes remain.
  ASSERT_TRUE(file.SeekTo(8));
  uint8_t two[2] = {0, 0};
  ASSERT_TRUE(file.ReadExactly(two, 2));
  EXPECT_EQ(std::string(two, two + 2), "89");
  EXPECT_EQ(file.ReadSome(two, 2), 0u) << "at the end of the file";
  EXPECT_FALSE(file.Open("missing"));
  EXPECT_FALSE(file.IsOpen()) << "a failed open closes the file opened before";
  EXPECT_EQ(file.GetSize(), 0u);
}

TEST(FileSystemPathTextTest, GetFileNamePart) {
  struct Row {
    const char* name;
    const char* path;
    long offset;
  };
  // Offsets count characters in memory, where an escaped backslash is one: "dir/sub\" is 8 long
  // and "/usr/bin/" is 9. Offset 0 stands for the whole path coming back.
  const Row rows[] = {
      {"mixed separators", "dir/sub\\name.bin", 8},
      {"trailing slash gives the path", "dir/", 0},
      {"trailing backslash gives the path", "dir\\", 0},
      {"no separator", "name", 0},
      {"empty", "", 0},
      {"absolute", "/usr/bin/fennrick", 9},
      {"root", "/", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares addresses and not text: the result has to point into the argument itself.
    EXPECT_EQ(GetFileNamePart(row.path), row.path + row.offset);
  }
}

TEST(FileSystemPathTextTest, NormalizeSlashes) {
  // Separators are replaced one for one, so the doubled pair comes out as two slashes and is not
  // collapsed.
  std::wstring path = L"Ondrafel\\Certificates\\\\base.bin";
  NormalizeSlashes(path);
  EXPECT_EQ(path, L"Ondrafel/Certificates//base.bin");
  std::wstring empty;
  NormalizeSlashes(empty);
  EXPECT_EQ(empty, L"");
}

// A name that is not UTF-8 is handed back as its bytes, never as a wide text standing for it.
TEST_F(FileSystemTest, GlobFileNamesAppendsBaseNames) {
  ASSERT_TRUE(WriteTestFile("certs/base.bin", "x"));
  ASSERT_TRUE(WriteTestFile("certs/m\u00f6d.bin", "x"));
  // The byte 0xE9 opens a multi-byte UTF-8 sequence, but a dot follows it, so this name has no
  // valid decoding.
  ASSERT_TRUE(WriteTestFile("certs/mod\xe9.bin", "x"));
  ASSERT_TRUE(WriteTestFile("certs/base.cer", "x"));
  ASSERT_TRUE(WriteTestFile("certs/sub/deep.bin", "x"));

  // Both lists start with an entry, so that the three failing calls can be seen to leave them
  // untouched and the successful one to append.
  std::vector<std::wstring> names = {L"kept"};
  std::vector<std::string> unconverted = {"kept"};
  EXPECT_FALSE(GlobFileNames(L"nowhere/*.bin", names, unconverted));
  EXPECT_FALSE(GlobFileNames(L"certs/*.none", names, unconverted));
  const wchar_t unconvertiblePattern[] = {L'c', static_cast<wchar_t>(0xD800), L'*', 0};
  EXPECT_FALSE(GlobFileNames(unconvertiblePattern, names, unconverted));
  EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
  EXPECT_EQ(unconverted, std::vector<std::string>{"kept"});

  EXPECT_TRUE(GlobFileNames(L"certs/*.bin", names, unconverted));
  // The earlier entry plus the two names that convert; the third .bin file goes to the other list.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], L"kept");
  // Matches come in no fixed order, so only the appended part is sorted and the first entry keeps
  // its place.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names[1], L"base.bin");
  EXPECT_EQ(names[2], L"m\u00f6d.bin");
  EXPECT_EQ(unconverted, (std::vector<std::string>{"kept", "mod\xe9.bin"}));

  // A directory match ending in '/' still gives its last component.
  std::vector<std::wstring> dirs;
  std::vector<std::string> noDirs;
  // The closing slash restricts the pattern to directories, which leaves sub as the only match
  // among the entries of certs.
  EXPECT_TRUE(GlobFileNames(L"certs/*/", dirs, noDirs));
  EXPECT_EQ(dirs, std::vector<std::wstring>{L"sub"});
  EXPECT_TRUE(noDirs.empty());
}

}  // namespace
}  // namespace fennrick
