#include "platform/directory_entry_type.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using testing::ScopedTempDir;
using testing::WriteTestFile;

// An entry of unreported type goes by lstat: a link is a link, whatever it leads to, and a
// special file is never opened. A reported type is taken as it is, without a look.
TEST(DirectoryEntryTypeTest, UnreportedTypesComeFromLstat) {
  ScopedTempDir dir("entry-type");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteTestFile(dir.Join("folder/file.dat"), "12345"));
  ASSERT_EQ(symlink("folder", dir.Join("to-folder").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.Join("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("pipe").c_str(), 0600), 0);

  const struct {
    const char* name;
    unsigned char listed;
    std::string path;
    unsigned char type;
    bool examined;
    int error;
  } cases[] = {
      {"a folder", DT_UNKNOWN, dir.Join("folder"), DT_DIR, true, 0},
      {"a regular file", DT_UNKNOWN, dir.Join("folder/file.dat"), DT_REG, true, 0},
      {"a link to a folder", DT_UNKNOWN, dir.Join("to-folder"), DT_LNK, true, 0},
      {"a link that leads nowhere", DT_UNKNOWN, dir.Join("dangling"), DT_LNK, true, 0},
      {"a FIFO", DT_UNKNOWN, dir.Join("pipe"), DT_FIFO, true, 0},
      {"an entry gone since the listing", DT_UNKNOWN, dir.Join("gone"), DT_UNKNOWN, false, ENOENT},
      {"a reported type is trusted", DT_REG, dir.Join("folder"), DT_REG, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectoryEntryType type = ResolveEntryType(c.listed, c.path);
    EXPECT_EQ(type.type, c.type);
    EXPECT_EQ(type.examined, c.examined);
    EXPECT_EQ(type.error, c.error);
  }
  const DirectoryEntryType file = ResolveEntryType(DT_UNKNOWN, dir.Join("folder/file.dat"));
  EXPECT_EQ(file.status.st_size, 5) << "the status of the look is kept for the caller";
}

}  // namespace
}  // namespace fennrick
