#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

// Makes every write beyond `bytes` of a file fail (EFBIG instead of the default SIGXFSZ) while it
// lives, the way a full disk makes a write fail part-way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
  bool active_ = false;
};

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFileTest, CreatesAndReplacesTheTarget) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("out.bin");

  EXPECT_EQ(WriteFileAtomically(path, "first", 5), AtomicWriteResult::kOk);
  EXPECT_EQ(testing::ReadTestFile(path), "first");

  AtomicFileWriter writer(path);
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(writer.Write("sec", 3));
  ASSERT_TRUE(writer.Write("ond!", 4));
  EXPECT_EQ(testing::ReadTestFile(path), "first");  // nothing visible before Commit
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(testing::ReadTestFile(path), "second!");
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(AtomicFileTest, MissingFolderFailsToCreate) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(WriteFileAtomically(dir.Join("missing/out.bin"), "x", 1),
            AtomicWriteResult::kCreateFailed);
  EXPECT_TRUE(FolderContents(dir.path()).empty());
}

TEST(AtomicFileTest, FailuresLeaveTheEarlierFileAndNoTemporaryFile) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("out.bin");
  ASSERT_TRUE(testing::WriteTestFile(path, "earlier"));
  const std::string big(4096, 'b');

  {
    SCOPED_TRACE("a write fails part-way");
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.active());
    EXPECT_EQ(WriteFileAtomically(path, big.data(), big.size()), AtomicWriteResult::kWriteFailed);
  }
  {
    SCOPED_TRACE("a failed write makes Commit fail");
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    {
      FileSizeLimit limit(100);
      ASSERT_TRUE(limit.active());
      EXPECT_FALSE(writer.Write(big.data(), big.size()));
    }
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_FALSE(writer.Commit());
  }
  {
    SCOPED_TRACE("abandoned without Commit");
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("never", 5));
  }
  EXPECT_EQ(testing::ReadTestFile(path), "earlier");
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});

  {
    SCOPED_TRACE("the rename fails: the target is a directory that is not empty");
    const std::string folder = dir.Join("taken");
    ASSERT_TRUE(testing::WriteTestFile(folder + "/inside", "i"));
    EXPECT_EQ(WriteFileAtomically(folder, "x", 1), AtomicWriteResult::kWriteFailed);
    EXPECT_EQ(FolderContents(dir.path()), (std::vector<std::string>{"out.bin", "taken"}));
  }
}

}  // namespace
}  // namespace fennrick
