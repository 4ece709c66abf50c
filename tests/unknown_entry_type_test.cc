// End-to-end generate runs over folders whose listings report no entry type (DT_UNKNOWN), as on
// ext2/3/4 made without the filetype feature, XFS with ftype=0 and several network and FUSE file
// systems: once through a preloaded shim that hides every entry's type, once on a real ext2 image
// mounted over the game's data folder. The walk must find every file there, in both modes, and
// still pass over links and special files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/generate_fixture.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick::testing {
namespace {

const char kRuntime[] = "Ondrafel/Certificates/runtime.conf";
const char kBigFileWarning[] =
    "[Warn] [Warning] File larger than exclude_size_threshold (1000000 bytes) left out of the "
    "catalogue, unprotected: './data/big.pak' (1000001 bytes).\n";

// Runs `argv` (found on PATH) with its output discarded; its exit status, or -1.
int RunCommand(const std::vector<std::string>& argv) {
  std::vector<std::string> copies(argv);
  std::vector<char*> pointers;
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The d_type that a listing of `directory` gives `name`, or -1 when it is not listed.
int ListedType(const std::string& directory, const std::string& name) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return -1;
  int type = -1;
  while (const dirent* entry = readdir(listing)) {
    if (name == entry->d_name) type = entry->d_type;
  }
  closedir(listing);
  return type;
}

struct SelectionCase {
  const char* name;
  std::string searchOptions;
  Names listed;       // catalogue order
  bool bigFileMet;    // the walk meets data/big.pak, which the size rule leaves out
};

class UnknownEntryTypeTest : public GenerateTest {
 protected:
  // The data folder: files two levels deep, a link to a file and one to a folder, a FIFO, a
  // hidden file and a file over the threshold of 1 (1000000 bytes).
  void WriteData() {
    Write("bin/game.so", "engine");
    Write("data/level.pak", "level");
    Write("data/maps/deep/a.map", "map");
    Write("data/.hidden.pak", "hidden");
    Write("data/big.pak", std::string(1000001, 'b'));
    ASSERT_EQ(symlink("level.pak", Game("data/link.pak").c_str()), 0);
    ASSERT_EQ(symlink("maps", Game("data/linkdir").c_str()), 0);
    ASSERT_TRUE(MakeFifo(Game("data/pipe")));
  }

  // Generates with `c`'s search options and checks the catalogue and the log. With `marker`,
  // the shim must have hidden a type during the run.
  void ExpectSelection(const SelectionCase& c, const std::string& marker = "") {
    SCOPED_TRACE(c.name);
    WriteConfig(ConfigText(c.searchOptions + "\nexclude_size_threshold = 1;"));
    std::error_code ignored;
    std::filesystem::remove_all(Game("Ondrafel"), ignored);
    if (!marker.empty()) std::filesystem::remove(marker, ignored);

    GuardedRun guarded;
    {
      std::vector<std::pair<std::string, std::string>> settings;
      if (!marker.empty()) {
        settings = {{"LD_PRELOAD", PreloadValue(FENNRICK_UNKNOWN_TYPE_SHIM)},
                    {"FENNRICK_UNKNOWN_TYPE_MARKER", marker}};
      }
      const ScopedEnvironment environment(std::move(settings));
      guarded = RunGuarded(Args(), {Game("data/pipe")});
    }
    ASSERT_TRUE(guarded.capped);
    EXPECT_FALSE(guarded.blocked) << "the run opened the FIFO";
    const RunResult& run = guarded.run;
    EXPECT_EQ(run.err, "");
    if (!marker.empty()) {
      EXPECT_TRUE(Exists(marker)) << "the shim hid no entry's type";
    }
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_FALSE(Contains(run.out, "[Err!]")) << run.out;
    EXPECT_EQ(Contains(run.out, kBigFileWarning), c.bigFileMet) << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), c.listed);
    ExpectVerified(game_, c.listed.size());
  }
};

// Until now every entry of unreported type was passed over without a word: over such a listing
// the catalogue lacked whole folders. Every type is hidden here, the game directory's own
// entries among them; wildcard patterns reach the folders through the same listings.
TEST_F(UnknownEntryTypeTest, WalkExaminesEntriesTheListingDoesNotType) {
  WriteData();
  const std::string marker = root_path_ + "/types-hidden";
  const SelectionCase cases[] = {
      {"exclude mode",
       "exclude_paths = [ \"logs\" ];",
       {kRuntime, "bin/game.so", "data/level.pak", "data/maps/deep/a.map"},
       true},
      {"below a folder that an include pattern names",
       "include_paths = [ \"data\" ];",
       {"data/level.pak", "data/maps/deep/a.map"},
       true},
      {"below a folder that a wildcard include pattern reaches",
       "include_paths = [ \"d*/maps\" ];",
       {"data/maps/deep/a.map"},
       false},
  };
  for (const SelectionCase& c : cases) ExpectSelection(c, marker);
}

// An entry of unreported type that cannot be examined (its folder may be read but not searched)
// fails the run with 8 (CatalogueIOError), naming it and the cause: passing over it would leave
// it out unprotected. Permissions stop only an unprivileged user, so the run is nobody's.
TEST_F(UnknownEntryTypeTest, EntryThatCannotBeExaminedFailsTheRun) {
  Write("a.dat", "alpha");
  Write("data/locked/secret.dll", "left out unprotected");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  // Everything the unprivileged run reads lies where nobody may read it, the shim too.
  ASSERT_EQ(chmod(root_path_.c_str(), 0755), 0);
  ASSERT_TRUE(CopyTestPki("game.key", root_path_ + "/game.key"));
  ASSERT_TRUE(CopyTestPki("game.cer", root_path_ + "/game.cer"));
  const std::string shim = root_path_ + "/unknown_type_shim.so";
  std::error_code error;
  std::filesystem::copy_file(FENNRICK_UNKNOWN_TYPE_SHIM, shim, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(chmod(shim.c_str(), 0755), 0);
  ASSERT_TRUE(GiveToUnprivilegedUser(root_path_));
  ASSERT_EQ(chmod(Game("data/locked").c_str(), 0644), 0);

  RunResult run;
  {
    const ScopedEnvironment environment(
        {{"LD_PRELOAD", PreloadValue(shim)}});
    run = RunFennrick(Args({"-inkey", root_path_ + "/game.key", "-incert",
                            root_path_ + "/game.cer"}),
                      root_path_, RunAs::kUnprivilegedUser);
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 8) << run.out;
  EXPECT_TRUE(Contains(run.out,
                       "[Err!] [Error] Cannot examine a folder entry whose type its listing does "
                       "not report (Permission denied): './data/locked/secret.dll'.\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "[Err!] No catalogue file was created. Code 8 "
                                "(CatalogueIOError).\n"))
      << run.out;
  EXPECT_FALSE(Exists(Folder() + "base.bin"));
}

// Unmounts what it mounted, and removes the mount point's lock on the image file.
class LoopMount {
 public:
  LoopMount(const std::string& image, const std::string& mountPoint) : mountPoint_(mountPoint) {
    mounted_ = RunCommand({"mount", "-o", "loop", image, mountPoint}) == 0;
  }
  ~LoopMount() {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
};

// The case as a studio meets it: an ext2 file system made without the filetype feature, mounted
// over data/. Until now generate exited 0 with that whole folder missing from the catalogue.
TEST_F(UnknownEntryTypeTest, Ext2WithoutFiletypeMountedOverData) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting an ext2 image needs root";
  const std::string image = root_path_ + "/data.img";
  ASSERT_TRUE(MakeSparseFile(image, uint64_t{8} << 20));
  if (RunCommand({"mke2fs", "-q", "-F", "-t", "ext2", "-O", "^filetype", image}) != 0) {
    GTEST_SKIP() << "mke2fs (e2fsprogs) could not make an ext2 image";
  }
  std::filesystem::create_directories(Game("data"));
  const LoopMount mount(image, Game("data"));
  if (!mount.mounted()) GTEST_SKIP() << "this machine refuses loop mounts";
  WriteData();
  if (ListedType(Game("data"), "level.pak") != DT_UNKNOWN) {
    GTEST_SKIP() << "the mounted ext2 file system reports entry types after all";
  }

  // mke2fs made lost+found, an empty folder the walk enters like any other.
  const SelectionCase cases[] = {
      {"exclude mode",
       "exclude_paths = [ \"logs\" ];",
       {kRuntime, "bin/game.so", "data/level.pak", "data/maps/deep/a.map"},
       true},
      {"below a folder that an include pattern names",
       "include_paths = [ \"data/maps\", \"bin\" ];",
       {"bin/game.so", "data/maps/deep/a.map"},
       false},
      {"an exclude wildcard reaching into the folder",
       "exclude_paths = [ \"logs\", \"d*/maps\" ];",
       {kRuntime, "bin/game.so", "data/level.pak"},
       true},
  };
  for (const SelectionCase& c : cases) ExpectSelection(c);
}

}  // namespace
}  // namespace fennrick::testing
