/*
 * Runs the file operations on real files and compares results with what stat, realpath and the
 * written bytes say. The fixture tests build their files inside one temporary directory, often
 * calling the narrow and the wide form on the same file. Output arguments are filled with a stale
 * value such as "old" or 7 before a call, so that a test can tell cleared, replaced and untouched
 * apart. The program path test starts a copy of this test program, and the home directory test
 * changes the environment for the length of each case.
 */
#include "platform/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// Widens char by char without decoding UTF-8, so the result names the same file only when the path
// is plain ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// googletest builds a new fixture object for each test, so files made by one test are not seen by
// another.
class FileOperationsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  // Uses EXPECT because ASSERT needs a function returning void; a failed write is recorded and the
  // test goes on. The name may hold a folder, as in "sub/inner.txt".
  std::string Make(const std::string& name, const std::string& contents) {
    const std::string path = dir_.Join(name);
    EXPECT_TRUE(WriteTestFile(path, contents));
    return path;
  }
  ScopedTempDir dir_{"fennrick-file-ops"};
};

TEST_F(FileOperationsTest, FileExistsOverloads) {
  const std::string file = Make("file.txt", "x");
  const std::string missing = dir_.Join("missing");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(Wide(file)));
  EXPECT_TRUE(FileExists(Wide(file).c_str()));
  EXPECT_TRUE(FileExists(dir_.path())) << "a directory exists too";
  EXPECT_FALSE(FileExists(missing));
  EXPECT_FALSE(FileExists(Wide(missing)));
  EXPECT_FALSE(FileExists(static_cast<const wchar_t*>(nullptr)));
}

TEST_F(FileOperationsTest, EnsureDirectoryCreatesOneLevelWithMode0755) {
  EXPECT_TRUE(EnsureDirectory(dir_.path())) << "existing directory";
  EXPECT_FALSE(EnsureDirectory(dir_.Join("a/b"))) << "parents are not created";
  EXPECT_FALSE(FileExists(dir_.Join("a")));

  // The umask takes bits away from the mode given to mkdir. Under a common mask of 022 a request
  // for 0777 would also end as 0755, so the mask is cleared to see the requested mode itself. It
  // belongs to the whole process and is put back before the ASSERT, which may leave the test
  // early.
  const mode_t oldMask = umask(0);
  const bool made = EnsureDirectory(Wide(dir_.Join("new")));
  umask(oldMask);
  ASSERT_TRUE(made);
  struct stat info {};
  ASSERT_EQ(0, stat(dir_.Join("new").c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(0755u, info.st_mode & 07777);

  const std::string file = Make("plain", "x");
  EXPECT_FALSE(EnsureDirectory(file)) << "a regular file in the way";

  // A narrow path that is not UTF-8 has no wide form: nothing is made under other text.
  EXPECT_FALSE(EnsureDirectory(dir_.Join("caf\xe9")));
  EXPECT_FALSE(FileExists(dir_.Join("caf\xe9")));
}

TEST_F(FileOperationsTest, RemoveAndRename) {
  const std::string file = Make("gone.txt", "x");
  EXPECT_FALSE(RemoveFile(dir_.Join("missing").c_str()));
  EXPECT_TRUE(RemoveFile(file.c_str()));
  EXPECT_FALSE(FileExists(file));
  // A bare nullptr would fit the char and the wchar_t overload equally well; the cast chooses one.
  EXPECT_FALSE(RemoveFile(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(RemoveFile(static_cast<const wchar_t*>(nullptr)));

  const std::string wideFile = Make("wide.txt", "x");
  EXPECT_TRUE(RemoveFile(Wide(wideFile)));
  EXPECT_FALSE(FileExists(wideFile));
  // The order matters: the folder is refused while it holds inner.txt, then the file goes, then
  // the same folder can be removed.
  const std::string inner = Make("sub/inner.txt", "x");
  EXPECT_FALSE(RemoveFile(Wide(dir_.Join("sub")).c_str())) << "a directory that is not empty";
  EXPECT_TRUE(RemoveFile(inner.c_str()));
  EXPECT_TRUE(RemoveFile(dir_.Join("sub").c_str())) << "an empty directory";

  const std::string from = Make("from.txt", "payload");
  EXPECT_TRUE(RenameFile(from, dir_.Join("to.txt")));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ("payload", testing::ReadTestFile(dir_.Join("to.txt")));
  EXPECT_TRUE(RenameFile(Wide(dir_.Join("to.txt")), Wide(dir_.Join("back.txt"))));
  EXPECT_TRUE(FileExists(dir_.Join("back.txt")));
  // The first rename moved this file away, so its old path now serves as the missing source.
  EXPECT_FALSE(RenameFile(from, dir_.Join("x.txt"))) << "source missing";
}

TEST_F(FileOperationsTest, GetFileInode) {
  const std::string file = Make("inode.txt", "x");
  struct stat info {};
  ASSERT_EQ(0, stat(file.c_str(), &info));
  // 7 stands for the caller's old value: 0 afterwards means the call reset it, 7 means it was
  // never written.
  uint64_t inode = 7;
  EXPECT_TRUE(GetFileInode(file.c_str(), inode));
  EXPECT_EQ(static_cast<uint64_t>(info.st_ino), inode);
  inode = 7;
  EXPECT_TRUE(GetFileInode(Wide(file).c_str(), inode));
  EXPECT_EQ(static_cast<uint64_t>(info.st_ino), inode);
  inode = 7;
  EXPECT_FALSE(GetFileInode(dir_.Join("missing").c_str(), inode));
  EXPECT_EQ(0u, inode) << "reset before stat";
  inode = 7;
  EXPECT_FALSE(GetFileInode(static_cast<const char*>(nullptr), inode));
  EXPECT_EQ(7u, inode) << "null leaves the output untouched";
}

// Sets the modification time of path to now + offsetMicroseconds.
bool SetModificationOffset(const std::string& path, int64_t offsetMicroseconds) {
  const int64_t when = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() +
                       offsetMicroseconds;
  // utimes takes the access time first and the modification time second; both get the same value.
  // A time of 97700000 microseconds splits into 97 seconds and 700000 microseconds.
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(when / 1000000);
  times[0].tv_usec = static_cast<suseconds_t>(when % 1000000);
  times[1] = times[0];
  return utimes(path.c_str(), times) == 0;
}

TEST_F(FileOperationsTest, GetFileAgeMsCountsWholeSeconds) {
  const std::string file = Make("aged.txt", "x");
  ASSERT_TRUE(SetModificationOffset(file, -2500000));
  uint64_t age = 1;
  EXPECT_TRUE(GetFileAgeMs(Wide(file), age));
  // Both results are right, depending on where in a second the test runs. At 100.2 s the file
  // dates from 97.7 s, and 100 - 97 gives 3 seconds; at 100.7 s it dates from 98.2 s, and 100 - 98
  // gives 2.
  EXPECT_TRUE(age == 2000 || age == 3000) << age;

  // One hour ahead. The age is unsigned, so a plain subtraction would wrap to a huge number
  // instead of giving 0.
  ASSERT_TRUE(SetModificationOffset(file, 3600000000));
  age = 1;
  EXPECT_TRUE(GetFileAgeMs(Wide(file), age));
  EXPECT_EQ(0u, age) << "a future modification time is no age";

  age = 1;
  EXPECT_FALSE(GetFileAgeMs(Wide(dir_.Join("missing")), age));
  EXPECT_EQ(0u, age);
}

TEST_F(FileOperationsTest, WholeFileReadsIntoText) {
  // The explicit length keeps the zero byte, at which a plain C string would end. The last two
  // bytes form one UTF-8 character, so decoding would give three wide characters where four are
  // expected.
  const std::string bytes("a\0\xC3\xA9", 4);
  const std::string file = Make("bytes.bin", bytes);
  const std::string empty = Make("empty.bin", "");

  std::string text = "old";
  EXPECT_TRUE(ReadFileToString(file.c_str(), text));
  EXPECT_EQ(bytes, text) << "zero bytes kept";
  text = "old";
  EXPECT_FALSE(ReadFileToString(empty.c_str(), text));
  EXPECT_EQ("old", text);
  EXPECT_FALSE(ReadFileToString(dir_.Join("missing").c_str(), text));
  EXPECT_EQ("old", text);

  std::wstring wide = L"old";
  EXPECT_TRUE(ReadFileToWideString(Wide(file).c_str(), wide));
  EXPECT_EQ(std::wstring(L"a\0\u00c3\u00a9", 4), wide) << "one character per byte, no decoding";
  wide = L"old";
  EXPECT_FALSE(ReadFileToWideString(Wide(empty).c_str(), wide));
  EXPECT_EQ(L"old", wide);
}

TEST_F(FileOperationsTest, ReadRegularFileOnlyReadsRegularFiles) {
  // At 4096 bytes a piece this takes at least three reads, for example 4096, 4096 and 1808. The
  // two marked bytes sit on either side of the first boundary, where a lost or swapped byte would
  // show.
  std::string big(10000, 'x');
  big[4095] = 'a';
  big[4096] = 'b';
  const std::string file = Make("big.bin", big);
  std::vector<uint8_t> bytes = {9};
  EXPECT_TRUE(ReadRegularFile(file.c_str(), bytes));
  EXPECT_EQ(std::vector<uint8_t>(big.begin(), big.end()), bytes) << "pieces joined in order";
  std::string text = "old";
  EXPECT_TRUE(ReadRegularFile(file.c_str(), text));
  EXPECT_EQ(big, text);

  const std::string pipe = dir_.Join("pipe");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  struct Case {
    const char* name;
    // An empty optional stands for a null path; otherwise the string owns the text that the loop's
    // pointer refers to.
    std::optional<std::string> path;
  };
  const Case refused[] = {
      {"directory", dir_.path()},
      {"named pipe (would block if opened)", pipe},
      {"missing", dir_.Join("missing")},
      {"empty file", Make("empty", "")},
      {"null", std::nullopt},
  };
  for (const Case& c : refused) {
    const char* path = c.path ? c.path->c_str() : nullptr;
    // Refilled for every case, since the previous one has left it empty and would hide a missing
    // clear.
    bytes = {9};
    EXPECT_FALSE(ReadRegularFile(path, bytes)) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
    text = "old";
    EXPECT_FALSE(ReadRegularFile(path, text)) << c.name;
    EXPECT_TRUE(text.empty()) << c.name;
  }
}

TEST_F(FileOperationsTest, WideAbsolutePath) {
  Make("sub/file.txt", "x");
  std::wstring resolved = L"old";
  ASSERT_TRUE(GetAbsolutePath(Wide(dir_.Join("sub/../sub/file.txt")), resolved));
  char expected[4096];
  // The expected path also goes through realpath, because the temporary directory itself may be
  // reached through a link.
  ASSERT_NE(nullptr, realpath(dir_.Join("sub/file.txt").c_str(), expected));
  EXPECT_EQ(Wide(expected), resolved);
  resolved = L"old";
  EXPECT_FALSE(GetAbsolutePath(Wide(dir_.Join("missing")), resolved));
  EXPECT_TRUE(resolved.empty());
  EXPECT_FALSE(GetAbsolutePath(std::wstring(), resolved));

  // A link whose target is not UTF-8 resolves to a path with no wide form.
  ASSERT_EQ(0, mkdir(dir_.Join("caf\xe9").c_str(), 0755));
  // The link's own name is ASCII, so the path passed in converts and only the resolved result can
  // fail. The target is relative to the folder holding the link.
  ASSERT_EQ(0, symlink("caf\xe9", dir_.Join("link").c_str()));
  resolved = L"old";
  EXPECT_FALSE(GetAbsolutePath(Wide(dir_.Join("link")), resolved));
  EXPECT_TRUE(resolved.empty());
}

TEST(ExecutablePathTest, NamesThisTestProgramAndItsDirectory) {
  std::wstring path;
  ASSERT_TRUE(GetExecutablePath(path));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(L'/', path[0]);
  EXPECT_TRUE(FileExists(path));

  std::string directory = "old";
  ASSERT_TRUE(GetExecutableDirectory(directory));
  EXPECT_EQ('/', directory.back());
  EXPECT_EQ(0u, path.find(Wide(directory))) << "directory is a prefix of the program path";
  // The search starts after the trailing '/'. For "/opt/t/tests" and "/opt/t/" it starts at 7 and
  // finds nothing; with "/opt/" it would start at 5 and find the '/' at 6.
  EXPECT_EQ(std::wstring::npos, path.find(L'/', directory.size())) << "the program's own folder";

  std::wstring wideDirectory = L"old";
  ASSERT_TRUE(GetExecutableDirectory(wideDirectory));
  EXPECT_EQ(Wide(directory), wideDirectory);
}

// Run from a folder whose name is not UTF-8, the program's path and folder have no wide form.
// The test runs a copy of this test program from such a folder, which makes the checks.
TEST(ExecutablePathTest, NoWideFormFromAFolderThatIsNotUtf8) {
  constexpr char kCopyVariable[] = "FENNRICK_TEST_PROGRAM_COPY";
  // The variable is set only for the copy. This branch must come first and return, or the copy
  // would make and start a further copy, and so on.
  if (getenv(kCopyVariable) != nullptr) {
    std::string narrow;
    ASSERT_TRUE(GetExecutableDirectory(narrow));
    EXPECT_NE(narrow.find("bin\xe9/"), std::string::npos) << narrow;
    std::wstring path = L"old";
    EXPECT_FALSE(GetExecutablePath(path));
    std::wstring directory = L"old";
    EXPECT_FALSE(GetExecutableDirectory(directory));
    EXPECT_TRUE(directory.empty());
    return;
  }
  ScopedTempDir dir("fennrick-program-copy");
  ASSERT_TRUE(dir.ok());
  const std::string copy = dir.Join("bin\xe9/tests");
  std::error_code error;
  // copy_file does not create folders, so the target's folder has to exist first.
  std::filesystem::create_directories(dir.Join("bin\xe9"), error);
  ASSERT_FALSE(error);
  std::filesystem::copy_file("/proc/self/exe", copy, error);
  ASSERT_FALSE(error) << error.message();
  // The filter spells this test's full name and must follow any renaming: by default googletest
  // exits with 0 when no test matches, and the copy would then check nothing.
  const std::string command =
      std::string(kCopyVariable) + "=1 '" + copy +
      "' --gtest_filter=ExecutablePathTest.NoWideFormFromAFolderThatIsNotUtf8 >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << "the copy's checks failed";
}

// Sets "HOME" for one test and restores the previous state afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    // Copied into a string before the change, since setenv and unsetenv may invalidate the pointer
    // getenv returned.
    if (const char* old = getenv("HOME")) old_ = old;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  // Empty when the variable was not set at all, which differs from being set to an empty text; the
  // destructor restores either state.
  std::optional<std::string> old_;
};

TEST(GetHomeDirectoryTest, FromHomeVariable) {
  struct Case {
    const char* name;
    const char* home;
    bool expected;
    const char* directory;
  };
  const Case cases[] = {
      {"slash appended", "/home/tester", true, "/home/tester/"},
      {"slash kept", "/home/tester/", true, "/home/tester/"},
      {"empty value is false without the password database", "", false, ""},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each round, so every case starts from the original environment.
    ScopedHome home(c.home);
    std::string directory = "old";
    EXPECT_EQ(c.expected, GetHomeDirectory(directory)) << c.name;
    EXPECT_EQ(c.directory, directory) << c.name;
  }
}

}  // namespace
}  // namespace fennrick
