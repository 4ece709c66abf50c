#include "platform/file_stamp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// A stamp tells a file from the same file changed, and from another file put at its path with
// the same size and times.
TEST(FileStampTest, ChangesAreSeen) {
  ScopedTempDir dir("file-stamp");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("f");
  ASSERT_TRUE(WriteTestFile(path, "abc"));
  FileStamp first;
  ASSERT_TRUE(ReadFileStamp(path, first));
  EXPECT_EQ(first.size, 3);
  FileStamp again;
  ASSERT_TRUE(ReadFileStamp(path, again));
  EXPECT_TRUE(again == first);

  // Same size and times, another file.
  const std::string other = dir.Join("g");
  ASSERT_TRUE(WriteTestFile(other, "xyz"));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
  FileStamp replaced;
  ASSERT_TRUE(ReadFileStamp(path, replaced));
  EXPECT_EQ(replaced.size, first.size);
  EXPECT_FALSE(replaced == first);

  // The same file, its modification time one nanosecond apart.
  FileStamp touched = replaced;
  const timespec apart[2] = {{0, UTIME_OMIT},
                             {replaced.modified.tv_sec, replaced.modified.tv_nsec ^ 1}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), apart, 0), 0);
  ASSERT_TRUE(ReadFileStamp(path, touched));
  EXPECT_FALSE(touched == replaced);

  FileStamp missing = first;
  EXPECT_FALSE(ReadFileStamp(dir.Join("missing"), missing));
  EXPECT_TRUE(missing == first);
}

// A write whose modification time is set back afterwards still shows in the stamp, through the
// change time, which no process can set; the stamp of the open descriptor is the path's.
TEST(FileStampTest, WriteWithItsModificationTimeSetBackIsSeen) {
  ScopedTempDir dir("file-stamp");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("f");
  ASSERT_TRUE(WriteTestFile(path, "abc"));
  const int descriptor = open(path.c_str(), O_RDWR);
  ASSERT_GE(descriptor, 0);
  FileStamp byPath;
  FileStamp byDescriptor;
  ASSERT_TRUE(ReadFileStamp(path, byPath));
  ASSERT_TRUE(ReadFileStamp(descriptor, byDescriptor));
  EXPECT_TRUE(byDescriptor == byPath);

  struct stat before;
  ASSERT_EQ(fstat(descriptor, &before), 0);
  // The change time moves on at the clock's granularity; make sure it can differ.
  usleep(20000);
  ASSERT_EQ(pwrite(descriptor, "x", 1, 0), 1);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(descriptor, times), 0);
  FileStamp after;
  ASSERT_TRUE(ReadFileStamp(descriptor, after));
  close(descriptor);
  EXPECT_EQ(after.size, byDescriptor.size);
  EXPECT_EQ(after.modified.tv_sec, byDescriptor.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, byDescriptor.modified.tv_nsec);
  EXPECT_FALSE(after == byDescriptor);

  FileStamp unchanged = after;
  EXPECT_FALSE(ReadFileStamp(-1, unchanged));
  EXPECT_TRUE(unchanged == after);
}

// Every name of one file leads to the same identity; another file, even a copy, does not. The
// stamp tells a regular file from a directory or a pipe.
TEST(FileStampTest, IdentityAndType) {
  ScopedTempDir dir("file-stamp");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("f");
  ASSERT_TRUE(WriteTestFile(path, "abc"));
  ASSERT_TRUE(WriteTestFile(dir.Join("copy"), "abc"));
  ASSERT_EQ(link(path.c_str(), dir.Join("hard").c_str()), 0);
  ASSERT_EQ(symlink("f", dir.Join("soft").c_str()), 0);
  EXPECT_TRUE(IsSameFile(path, dir.Join("hard")));
  EXPECT_TRUE(IsSameFile(path, dir.Join("soft")));
  EXPECT_FALSE(IsSameFile(path, dir.Join("copy")));
  EXPECT_FALSE(IsSameFile(path, dir.Join("missing")));
  EXPECT_FALSE(IsSameFile(dir.Join("missing"), dir.Join("missing")));

  ASSERT_EQ(mkfifo(dir.Join("pipe").c_str(), 0644), 0);
  const struct {
    std::string path;
    bool regular;
  } kCases[] = {{path, true}, {dir.Join("soft"), true}, {dir.path(), false},
                {dir.Join("pipe"), false}};
  for (const auto& c : kCases) {
    FileStamp stamp;
    ASSERT_TRUE(ReadFileStamp(c.path, stamp)) << c.path;
    EXPECT_EQ(stamp.isRegularFile, c.regular) << c.path;
  }
}

}  // namespace
}  // namespace fennrick
