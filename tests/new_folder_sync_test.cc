// End-to-end: the folders that a first generate run creates ("Ondrafel/" and
// "Ondrafel/Certificates/") have their parents flushed to disk, each right after it is made and
// only those; where that flush fails the run names the folder and its cause and ends with 3
// before it writes anything into the folder. A parent that cannot be read is only warned about.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"
#include "tests/unprivileged_user.h"

namespace fennrick::testing {
namespace {

TEST_F(GenerateTest, NewFoldersHaveTheirParentsSynced) {
  const struct {
    const char* name;
    bool ondrafelExists;  // "Ondrafel/" is there before the run
    int call;             // which flush of a folder fails, counted from 1
    const char* unsynced;  // the folder the run names, below the game directory
  } cases[] = {
      {"the game directory, after Ondrafel/ is made", false, 1, "Ondrafel"},
      {"Ondrafel/, after Certificates/ is made", false, 2, "Ondrafel/Certificates"},
      {"Ondrafel/ already there: only Certificates/ is new", true, 1, "Ondrafel/Certificates"},
  };
  Write("a.dat", "alpha");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Game("Ondrafel"));
    if (c.ondrafelExists) std::filesystem::create_directory(Game("Ondrafel"));
    RunResult run;
    {
      const ScopedEnvironment shim(
          {{"LD_PRELOAD", PreloadValue(FENNRICK_FAILING_CALL_SHIM)},
           {"FENNRICK_SHIM_FAIL_FOLDER_FSYNC", std::to_string(EIO)},
           {"FENNRICK_SHIM_FOLDER_FSYNC_CALL", std::to_string(c.call)}});
      run = RunWithEmptyStderr(Args());
    }
    EXPECT_EQ(run.exitStatus, 3) << run.out;
    EXPECT_TRUE(EndsWith(run.out,
                         "[Err!] [Error] The new folder is in place, but its parent folder could "
                         "not be synced, so it may not survive a power failure: '" +
                             Game(c.unsynced) + "' (Input/output error).\n"))
        << run.out;
    // Both folders are made all the same; nothing is written into them.
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));
  }

  // Without read permission a folder cannot be opened to be synced: the run goes on with a
  // warning, as where such a game directory cannot be locked.
  SCOPED_TRACE("a game directory that may be searched but not read, as nobody");
  RunResult run;
  RunTargetFileInUnreadableGameAsNobody(run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(Contains(run.out,
                       "[Warn] [Warning] The new folder's parent folder cannot be read, so it is "
                       "not synced and the new folder may not survive a power failure: '" +
                           Game("Ondrafel") + "' (Permission denied).\n"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "Certificates' (Permission denied)")) << run.out;
  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), Names{"a.dat"});
}

}  // namespace
}  // namespace fennrick::testing
