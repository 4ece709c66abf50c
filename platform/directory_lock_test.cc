#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;

// Two holders in one process stand for two runs: each opens the directory anew, so they
// conflict as two processes do.
TEST(DirectoryLockTest, OneHolderAtATimeAndNoFileLeft) {
  ScopedTempDir dir("directory-lock");
  ASSERT_TRUE(dir.ok());
  {
    DirectoryLock first;
    ASSERT_EQ(first.Lock(dir.path()), DirectoryLock::Outcome::kLocked);
    DirectoryLock second;
    EXPECT_EQ(second.Lock(dir.path()), DirectoryLock::Outcome::kBusy);
    EXPECT_EQ(second.error(), 0);
  }
  DirectoryLock afterwards;
  EXPECT_EQ(afterwards.Lock(dir.path()), DirectoryLock::Outcome::kLocked);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  DirectoryLock missing;
  EXPECT_EQ(missing.Lock(dir.Join("missing")), DirectoryLock::Outcome::kFailed);
  EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace fennrick
