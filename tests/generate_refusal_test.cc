// End-to-end runs of the generate action where a catalogue would leave files unprotected, name
// the wrong file or never verify: such runs fail with a message naming the cause and write no
// catalogue. Also what the selection leaves out on its own: the run's outputs and the signing
// key, whatever the mode, and directories are never weighed by the size rule. And what is refused
// at the start, before anything is written (a CRL file that is not a CRL), or only warned about
// (a game directory that cannot be locked).
#include <fcntl.h>
#include <mbedtls/base64.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick::testing {
namespace {

const char kExclude[] = "exclude_paths = [ \"logs\" ];";

// The paths below `root` whose names hold a converter's error text.
Names ErrorTextFiles(const std::string& root) {
  Names found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (Contains(name, "U82W_ERROR") || Contains(name, "W2U8_ERROR")) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// An owner of an open file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

struct NameCase {
  const char* name;
  Names files;                 // made below the game directory besides a.dat
  std::string searchOptions;   // empty: target-file mode, no configuration file
  std::vector<std::string> extra;  // "{G}" the game directory, "{R}" its folder
  bool startInGame;                // else in the folder that holds the game directory
  std::string message;
  Names pipes = {};                // made below the game directory as named pipes
};

// A name that the catalogue cannot hold as the file it is read from fails the run with 7
// (CatalogueError), naming it, and no catalogue is written: a name that is not UTF-8 (looked up
// until now under the converter's error text, so a decoy of that name was hashed), a backslash
// (stored as '/', another file), a name that leaves the game directory, a target file outside
// the game directory or one that is the signing key, and what is not a regular file (a pipe was
// stored as an empty file that never verifies, a directory failed with no cause). Each is
// refused before it is hashed; here each is the only file selected, so nothing is hashed.
TEST_F(GenerateTest, NamesTheCatalogueCannotHoldFailTheRun) {
  const std::string leaves =
      "[Err!] [Error] Name leaves the game directory (absolute, or with a '..' part): '";
  const std::string backslash =
      "[Err!] [Error] File name holds a backslash, which the catalogue would store as '/', "
      "naming another file: '";
  const std::string notRegular =
      "[Err!] [Error] Cannot catalogue what is not a regular file (a directory, pipe, device or "
      "socket): '";
  const NameCase cases[] = {
      {"a file name that is not UTF-8, beside a file named like the converter's error text",
       {"caf\xE9.txt", "U82W_ERROR"}, kExclude, {}, false,
       "[Err!] [Error] A file name is not valid UTF-8: './caf<e9>.txt'.\n"},
      {"a backslash in a file name", {"bin\\evil.dll", "bin/evil.dll"}, kExclude, {}, false,
       backslash + "bin<5c>evil.dll'.\n"},
      {"a backslash in a directory name", {"sub\\dir/x.so"}, kExclude, {}, false,
       backslash + "sub<5c>dir/x.so'.\n"},
      {"an include pattern with '..'", {}, "include_paths = [ \"a.dat\", \"../outside.txt\" ];",
       {}, false, leaves + "../outside.txt'.\n"},
      {"an alias that makes a name absolute", {},
       std::string(kExclude) + "\nalias_paths = ( [\"a.dat\", \"/a.dat\"] );", {}, false,
       leaves + "/a.dat'.\n"},
      {"an absolute target file outside the game directory", {}, "",
       {"-target_file", "{R}/outside.txt"}, false,
       "[Err!] [Error] The target file does not lie in the game directory '{G}/': "
       "'{R}/outside.txt'.\n"},
      {"a relative target file outside the game directory", {}, "",
       {"-target_file", "../outside.txt"}, true,
       "[Err!] [Error] The target file does not lie in the game directory '{G}/': "
       "'../outside.txt'.\n"},
      {"a target file that is not UTF-8, beside a file named like the converter's error text",
       {"caf\xE9.txt", "U82W_ERROR"}, "", {"-target_file", "caf\xE9.txt"}, true,
       "[Err!] [Error] The target file's path is not valid UTF-8: 'caf<e9>.txt'.\n"},
      {"the signing key as the target file", {}, "",
       {"-inkey", "{G}/keys/game.key", "-target_file", "keys/game.key"}, true,
       "[Err!] [Error] The target file is the private key, which is never catalogued: "
       "'keys/game.key'.\n"},
      {"a pipe as the target file", {}, "", {"-target_file", "{G}/p.fifo"}, false,
       notRegular + "{G}/p.fifo'.\n", {"p.fifo"}},
      {"a directory as the target file", {"bin/x.so"}, "", {"-target_file", "{G}/bin"}, false,
       notRegular + "{G}/bin'.\n"},
      {"a pipe that an include pattern matches", {},
       "include_paths = [ \"pipes/*\" ];", {}, false,
       notRegular + "./pipes/p'.\n", {"pipes/p"}},
  };
  ASSERT_TRUE(WriteTestFile(root_path_ + "/outside.txt", "not part of the game"));
  const std::vector<std::pair<std::string, std::string>> keys = {{"G", game_},
                                                                 {"R", root_path_}};
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    for (const std::string& file : c.files) Write(file, "decoy or game file");
    std::vector<std::string> pipePaths;
    for (const std::string& pipe : c.pipes) {
      std::filesystem::create_directories(std::filesystem::path(Game(pipe)).parent_path());
      ASSERT_TRUE(MakeFifo(Game(pipe)));
      pipePaths.push_back(Game(pipe));
    }
    ASSERT_TRUE(CopyTestPki("game.key", Game("keys/game.key")));
    const bool withConfig = !c.searchOptions.empty();
    if (withConfig) WriteConfig(ConfigText(c.searchOptions));
    std::vector<std::string> extra;
    for (const std::string& arg : c.extra) extra.push_back(Expand(arg, keys));

    // A run that blocks on one of the pipes is released, so that it fails instead of hanging.
    FifoWatchdog watchdog(pipePaths);
    const RunResult run =
        RunWithEmptyStderr(Args(extra, withConfig), c.startInGame ? game_ : root_path_);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Fired()) << "the run blocked on a pipe";
    EXPECT_EQ(run.exitStatus, 7);
    EXPECT_TRUE(Contains(run.out, Expand(c.message, keys) +
                                      "[Err!] No catalogue file was created. Code 7 "
                                      "(CatalogueError).\n"))
        << run.out;
    EXPECT_FALSE(Contains(run.out, "Hashing")) << run.out;
    EXPECT_FALSE(Exists(Folder() + "base.bin"));
  }
}

// A target file inside the game directory is stored by its path below it, however it is typed.
TEST_F(GenerateTest, TargetFileIsStoredByItsPathBelowTheGameDirectory) {
  const struct {
    const char* name;
    std::string targetFile;
  } cases[] = {
      {"absolute", "{G}/sub/x.so"},
      {"relative to the start directory", "My Game [Beta]/sub/x.so"},
      {"through a link to the game directory", "{R}/link/sub/x.so"},
  };
  std::filesystem::create_directory_symlink(game_, root_path_ + "/link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("sub/x.so", "engine");
    const RunResult run = RunWithEmptyStderr(
        Args({"-target_file", Expand(c.targetFile, {{"G", game_}, {"R", root_path_}})}, false),
        root_path_);
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), Names{"sub/x.so"});
    ExpectVerified(game_, 1);
  }
}

struct Utf8Case {
  const char* name;
  std::vector<std::string> args;  // "{G}" the game directory, "{R}" its folder, "{C}" config
  int exitStatus;
  std::string message;
};

// A path that does not convert is refused by its bytes before anything is written, never used
// under the converter's error text: until now generate wrote its catalogue to a file named after
// that text, loaded a configuration file of that name, or stored it as a name.
TEST_F(GenerateTest, PathsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
  const std::string badGame = root_path_ + "/game\xE9";
  const std::vector<std::string> key = {"-productid", kTestProductId, "-inkey",
                                        TestPkiPath("game.key"), "-incert",
                                        TestPkiPath("game.cer")};
  auto with = [&](std::vector<std::string> rest) {
    std::vector<std::string> args = key;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  const Utf8Case cases[] = {
      {"the game directory", with({"-target_game_dir", badGame, "{C}"}), 6,
       "[Err!] [Error] The game directory's path is not valid UTF-8: '{R}/game<e9>/'.\n"},
      {"the game directory, one target file",
       with({"-target_game_dir", badGame, "-target_file", badGame + "/a.dat"}), 6,
       "[Err!] [Error] The game directory's path is not valid UTF-8: '{R}/game<e9>/'.\n"},
      {"the output name", with({"-target_game_dir", "{G}", "-outname", "mod\xE9", "{C}"}), 8,
       "[Err!] [Error] The output name is not valid UTF-8: 'mod<e9>'.\n"},
      {"the configuration file", with({"-target_game_dir", "{G}", "{R}/game\xE9.cfg"}), 4,
       "[Err!] [Error] The configuration file's path is not valid UTF-8: "
       "'{R}/game<e9>.cfg'.\n"},
      {"an alias text", with({"-target_game_dir", "{G}", "{R}/alias.cfg"}), 4,
       "[Err!] [Error] An alias_paths text is not valid UTF-8: 'b<ff>'.\n"},
      {"the game directory of verify", {"-productid", kTestProductId, "verify", badGame}, 3,
       "[Err!] [Error] The game directory's path is not valid UTF-8: '{R}/game<e9>/'.\n"},
  };
  const std::string good = ConfigText(kExclude);
  Write("a.dat", "alpha");
  WriteConfig(good);
  // Decoys: a configuration file named like the error text in the start directory, and the
  // sections that the alias case reads.
  ASSERT_TRUE(WriteTestFile(root_path_ + "/U82W_ERROR", good));
  ASSERT_TRUE(WriteTestFile(root_path_ + "/game\xE9.cfg", good));
  ASSERT_TRUE(WriteTestFile(root_path_ + "/alias.cfg",
                            ConfigText(std::string(kExclude) +
                                       "\nalias_paths = ( [\"a.dat\", \"b\xFF\"] );")));
  ASSERT_TRUE(WriteTestFile(badGame + "/a.dat", "alpha"));
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"G", game_}, {"R", root_path_}, {"C", config_}};
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Expand(arg, keys));

    const RunResult run = RunWithEmptyStderr(args, root_path_);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(EndsWith(run.out, Expand(c.message, keys))) << run.out;
    EXPECT_FALSE(Exists(badGame + "/Ondrafel"));
    for (const char* output : {"base.bin", "base.cer", "runtime.conf"}) {
      EXPECT_FALSE(Exists(Folder() + output)) << output;
    }
    std::filesystem::remove(root_path_ + "/U82W_ERROR");
    EXPECT_EQ(ErrorTextFiles(root_path_), Names{});
    ASSERT_TRUE(WriteTestFile(root_path_ + "/U82W_ERROR", good));
  }
}

// 21 nested folders of 200-byte names below `parent`: the innermost one's path, as the walk
// names it, is longer than the system takes. Made level by level through descriptors.
bool MakeFoldersTooDeep(const std::string& parent, const std::string& name) {
  int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 21 && at >= 0; ++level) {
    const int next = mkdirat(at, name.c_str(), 0755) == 0
                         ? openat(at, name.c_str(), O_RDONLY | O_DIRECTORY)
                         : -1;
    close(at);
    at = next;
  }
  if (at < 0) return false;
  close(at);
  return true;
}

// Moves the lower half of those folders up beside `parent`, so that every path is short
// enough again to be removed.
void ShortenFolders(const std::string& parent, const std::string& name) {
  int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 10 && at >= 0; ++level) {
    const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  if (at < 0) return;
  const int top = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  if (top >= 0) {
    renameat(at, name.c_str(), top, "lower");
    close(top);
  }
  close(at);
}

// A directory of the selection that cannot be read fails the run with 8 (CatalogueIOError),
// keeping the message, and no catalogue is written: until now its files were left out
// unprotected and the run succeeded. So does an include pattern that reaches into such a
// directory, which until now counted as matching nothing. Permissions stop only an unprivileged
// user, so those rows run as nobody when the tests run as root.
TEST_F(GenerateTest, DirectoryThatCannotBeReadFailsTheRun) {
  const std::string deepName(200, 'd');
  const std::string lookup = "[Err!] [Error] An include pattern cannot be looked up, reading '";
  const struct {
    const char* name;
    bool unprivileged;
    std::string searchOptions;
    std::string message;  // "{G}" the game directory
  } cases[] = {
      {"a folder the user may not read", true, kExclude,
       "[Err!] Unable to open './locked/'.\n"},
      {"a path too long for the system", false, kExclude,
       "[Err!] Unable to open './" + deepName + "/"},
      {"an include pattern of the files in that folder", true,
       "include_paths = [ \"a.dat\", \"locked/*\" ];",
       lookup + "{G}/./locked' failed (Permission denied): '{G}/./locked/*'.\n"},
      {"an include pattern that names a file in that folder", true,
       "include_paths = [ \"a.dat\", \"locked/secret.dll\" ];",
       lookup + "{G}/./locked/secret.dll' failed (Permission denied): "
                "'{G}/./locked/secret.dll'.\n"},
      {"an include pattern whose wildcard folder takes in that folder", true,
       "include_paths = [ \"a.dat\", \"*/secret.dll\" ];",
       lookup + "{G}/./locked/secret.dll' failed (Permission denied): "
                "'{G}/./*/secret.dll'.\n"},
  };
  // Everything the unprivileged run reads lies where nobody may read it.
  ASSERT_EQ(chmod(root_path_.c_str(), 0755), 0);
  ASSERT_TRUE(CopyTestPki("game.key", root_path_ + "/game.key"));
  ASSERT_TRUE(CopyTestPki("game.cer", root_path_ + "/game.cer"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(ConfigText(c.searchOptions));
    ResetGame();
    Write("a.dat", "alpha");
    Write("open/b.dat", "bravo");
    if (c.unprivileged) {
      Write("locked/secret.dll", "left out unprotected");
      ASSERT_TRUE(GiveToUnprivilegedUser(game_));
      ASSERT_EQ(chmod(Game("locked").c_str(), 0), 0);
    } else {
      ASSERT_TRUE(MakeFoldersTooDeep(game_, deepName));
    }

    const RunResult run = RunWithEmptyStderr(
        Args({"-inkey", root_path_ + "/game.key", "-incert", root_path_ + "/game.cer"}),
        root_path_, c.unprivileged ? RunAs::kUnprivilegedUser : RunAs::kTestUser);
    if (!c.unprivileged) ShortenFolders(game_, deepName);
    EXPECT_EQ(run.exitStatus, 8);
    EXPECT_TRUE(Contains(run.out, Expand(c.message, {{"G", game_}}))) << run.out;
    EXPECT_TRUE(EndsWith(run.out, "[Err!] No catalogue file was created. Code 8 "
                                  "(CatalogueIOError).\n"
                                  "[Info] [Success] Certificate copied: " +
                                      Folder() + "base.cer\n"))
        << run.out;
    EXPECT_FALSE(Exists(Folder() + "base.bin"));
    chmod(Game("locked").c_str(), 0755);
  }
}

// A link made in the game directory before the runs: at `path`, to `target` (relative to the
// link's folder for a symbolic link, to the game directory for a hard link).
struct GameLink {
  std::string path;
  std::string target;
  bool hard;
};

struct OwnFileCase {
  const char* name;
  std::string searchOptions;
  std::vector<std::pair<std::string, std::string>> copies;  // test key files into the game
  std::vector<std::string> extra;                           // "{G}" the game directory
  bool startInGame;
  int runs;  // the listing and the checks are those of the last run
  Names listed;
  Names keyWarnings;  // the paths below the game directory named as a private key, in order
  std::vector<GameLink> links = {};
};

// The run's own outputs and the signing key stay out of the catalogue whatever the mode, also
// when an include pattern names them or they are reached under another name (a link, a hard
// link); "runtime.conf" stays in. Until now a second run with the certificate folder included
// catalogued the previous base.bin and base.cer, and could never verify, and a key in the game
// directory was catalogued as a file the game must ship.
TEST_F(GenerateTest, OwnOutputsAndTheKeyStayOutOfTheSelection) {
  const std::string runtime = "Ondrafel/Certificates/runtime.conf";
  const std::string warning =
      "[Warn] [Warning] A private key lies in the game directory: '{G}/{K}'. It is left out of "
      "the catalogue and must never ship with the game.\n";
  const OwnFileCase cases[] = {
      {"include patterns that name the previous outputs",
       "include_paths = [ \"bin\", \"Ondrafel/Certificates/*\" ];", {}, {}, false, 2,
       {runtime, "bin/game.so"}, {}},
      {"the same, spelt with './' and '//'",
       "include_paths = [ \"bin\", \"./Ondrafel//Certificates/*\" ];", {}, {}, false, 2,
       {"./Ondrafel//Certificates/runtime.conf", "bin/game.so"}, {}},
      {"an include pattern that reaches the previous outputs through a link",
       "include_paths = [ \"bin\", \"certlink\" ];", {}, {}, false, 2,
       {"bin/game.so", "certlink/runtime.conf"}, {},
       {{"certlink", "Ondrafel/Certificates", false}}},
      {"the default key, run from the game directory as the help text shows", kExclude,
       {{"game.key", "base_private.key"}, {"game.cer", "base_public.cer"}},
       {"-inkey", "base_private.key", "-incert", "base_public.cer", "-target_game_dir", "."},
       true, 1, {runtime, "base_public.cer", "bin/game.so"}, {"base_private.key"}},
      {"an include pattern that names the key",
       "include_paths = [ \"bin\", \"keys/game.key\" ];", {{"game.key", "keys/game.key"}},
       {"-inkey", "{G}/keys/game.key"}, false, 1, {"bin/game.so"}, {"keys/game.key"}},
      {"the key given by a hard link of it", kExclude, {{"game.key", "base_private.key"}},
       {"-inkey", "{G}/sub/copy.key"}, false, 1, {runtime, "bin/game.so"},
       {"sub/copy.key", "base_private.key"}, {{"sub/copy.key", "base_private.key", true}}},
      {"an include pattern that names a link to the key",
       "include_paths = [ \"bin\", \"key.link\" ];", {{"game.key", "keys/game.key"}},
       {"-inkey", "{G}/keys/game.key"}, false, 1, {"bin/game.so"},
       {"keys/game.key", "key.link"}, {{"key.link", "keys/game.key", false}}},
  };
  for (const OwnFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("bin/game.so", "engine");
    for (const auto& [name, relative] : c.copies) ASSERT_TRUE(CopyTestPki(name, Game(relative)));
    for (const GameLink& link : c.links) {
      std::filesystem::create_directories(std::filesystem::path(Game(link.path)).parent_path());
      if (link.hard) {
        std::filesystem::create_hard_link(Game(link.target), Game(link.path));
      } else {
        std::filesystem::create_symlink(link.target, Game(link.path));
      }
    }
    WriteConfig(ConfigText(c.searchOptions));
    std::vector<std::string> extra;
    for (const std::string& arg : c.extra) extra.push_back(Expand(arg, {{"G", game_}}));

    RunResult run;
    for (int i = 0; i < c.runs; ++i) {
      run = RunWithEmptyStderr(Args(extra), c.startInGame ? game_ : root_path_);
    }
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    std::string expected;
    for (const std::string& key : c.keyWarnings) {
      expected += Expand(warning, {{"G", game_}, {"K", key}});
    }
    std::string warned;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (Contains(line, "[Warning] A private key")) warned += line + "\n";
    }
    EXPECT_EQ(warned, expected) << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), c.listed);
    ExpectVerified(game_, c.listed.size());
  }
}

// Waits until process `pid` has `path` open; false when it ends first or after 30 seconds.
bool WaitUntilOpened(pid_t pid, const std::string& path) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(it->path(), ignored) == path) return true;
    }
    if (error) return false;  // the process has ended
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

constexpr off_t kBigFileSize = off_t{256} << 20;  // hashing takes long enough to change it

// A file that changes while it is hashed fails the run with 8 (CatalogueIOError), naming it and
// saying so: until now one that grew gave a catalogue that could not verify, and one that shrank
// failed without a cause. Another file renamed over the path, with the same size and time,
// counts as a change too, and so does a write whose modification time is set back afterwards.
TEST_F(GenerateTest, FileThatChangesWhileItIsHashedFailsTheRun) {
  const std::string big = Game("big.dat");
  const struct {
    const char* name;
    std::function<bool()> change;
  } cases[] = {
      {"it grows",
       [&] {
         const Descriptor file(open(big.c_str(), O_WRONLY | O_APPEND));
         return file.get() >= 0 && write(file.get(), "x", 1) == 1;
       }},
      {"it shrinks", [&] { return truncate(big.c_str(), 1) == 0; }},
      {"it is written in place and its modification time set back",
       [&] {
         struct stat original;
         if (stat(big.c_str(), &original) != 0) return false;
         const Descriptor file(open(big.c_str(), O_WRONLY));
         if (file.get() < 0 || pwrite(file.get(), "x", 1, 0) != 1) return false;
         const timespec times[2] = {original.st_atim, original.st_mtim};
         return utimensat(AT_FDCWD, big.c_str(), times, 0) == 0;
       }},
      {"another file of the same size and time is renamed over it",
       [&] {
         struct stat original;
         const std::string other = Game(".replacement");
         if (stat(big.c_str(), &original) != 0 || truncate(other.c_str(), kBigFileSize) != 0) {
           return false;
         }
         const timespec times[2] = {original.st_atim, original.st_mtim};
         return utimensat(AT_FDCWD, other.c_str(), times, 0) == 0 &&
                rename(other.c_str(), big.c_str()) == 0;
       }},
  };
  WriteConfig(ConfigText(kExclude));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    Write(".replacement", "");
    Write("big.dat", "");
    ASSERT_EQ(truncate(big.c_str(), kBigFileSize), 0);

    const StartedRun started = StartFennrick(Args());
    const bool opened = WaitUntilOpened(started.pid, big);
    const bool changed = opened && c.change();
    const RunResult run = WaitForFennrick(started);
    ASSERT_TRUE(opened) << run.out;
    ASSERT_TRUE(changed);
    EXPECT_EQ(run.exitStatus, 8);
    EXPECT_TRUE(Contains(run.out, "[Err!] [Error] File changed while it was read: './big.dat'.\n"
                                  "[Err!] No catalogue file was created. Code 8 "
                                  "(CatalogueIOError).\n"))
        << run.out;
    EXPECT_FALSE(Exists(Folder() + "base.bin"));
  }
}

// The size rule weighs regular files only: until now a directory whose own entry had grown past
// the threshold (it once held many entries) was left out whole, silently. A file the rule leaves
// out is unprotected, so it is a warning with its size at the default level (until now only -v
// showed it).
TEST_F(GenerateTest, SizeRuleWeighsFilesOnlyAndWarnsOfEach) {
  Write("data/level.pak", "level");
  Write("data/big.pak", std::string(1000001, 'b'));
  // Hidden entries, which the walk passes over, make the directory's own entry large.
  const std::string data = Game("data");
  const std::string filler(200, 'f');
  struct stat status;
  ASSERT_EQ(stat(data.c_str(), &status), 0);
  for (int i = 0; status.st_size <= 1000000 && i < 100000; ++i) {
    const Descriptor file(
        open((data + "/." + filler + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_GE(file.get(), 0);
    if (i % 256 == 0) {
      ASSERT_EQ(stat(data.c_str(), &status), 0);
    }
  }
  ASSERT_EQ(stat(data.c_str(), &status), 0);
  ASSERT_GT(status.st_size, 1000000) << "the directory's entry did not grow";
  WriteConfig(ConfigText(std::string(kExclude) + "\nexclude_size_threshold = 1;"));

  const RunResult run = RunWithEmptyStderr(Args());
  ASSERT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "[Warn] [Warning] File larger than exclude_size_threshold "
                                "(1000000 bytes) left out of the catalogue, unprotected: "
                                "'./data/big.pak' (1000001 bytes).\n"))
      << run.out;
  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"),
            (Names{"Ondrafel/Certificates/runtime.conf", "data/level.pak"}));
  ExpectVerified(game_, 2);
}

// While one generate run holds the game directory, a second one refuses at once with 6
// (InitFailedTargetDirectory) and writes nothing; the lock is on the directory itself, so no lock
// file is left behind.
TEST_F(GenerateTest, SecondRunAtOnceIsRefused) {
  Write("a.dat", "alpha");
  WriteConfig(ConfigText(kExclude));
  {
    const Descriptor held(open(game_.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(held.get(), 0);
    ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);

    const RunResult run = RunWithEmptyStderr(Args());
    EXPECT_EQ(run.exitStatus, 6);
    EXPECT_TRUE(EndsWith(run.out, "[Info] Generating signed integrity files for: '" + game_ +
                                      "'.\n"
                                      "[Err!] [Error] Another generate run is using the game "
                                      "directory '" +
                                      game_ + "/'; run again once it has finished.\n"))
        << run.out;
    EXPECT_FALSE(Exists(Game("Ondrafel")));
  }
  const RunResult after = RunWithEmptyStderr(Args());
  ASSERT_EQ(after.exitStatus, 0) << after.out;
  Names entries;
  for (const auto& entry : std::filesystem::directory_iterator(game_)) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (Names{"Ondrafel", "a.dat"}));
}

// Where the game directory cannot be locked, other than by another run holding it (a file system
// without locks, a directory that may be searched but not read), the run goes on with a warning
// that names the directory and the cause: until now it failed with 6 (InitFailedTargetDirectory).
TEST_F(GenerateTest, GameDirectoryThatCannotBeLockedIsAWarning) {
  const std::string warning =
      "[Warn] [Warning] The game directory cannot be locked, so runs at once are not guarded "
      "there: '" + game_ + "/' (";
  const struct {
    const char* name;
    int error;  // what flock fails with
    const char* cause;
  } cases[] = {
      {"no lock manager", ENOLCK, "No locks available"},
      {"locks not supported", EOPNOTSUPP, "Operation not supported"},
      {"locks refused for this file", EINVAL, "Invalid argument"},
  };
  Write("a.dat", "alpha");
  WriteConfig(ConfigText(kExclude));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Game("Ondrafel"));
    RunResult run;
    {
      const ScopedEnvironment shim({{"LD_PRELOAD", PreloadValue(FENNRICK_FAILING_CALL_SHIM)},
                                    {"FENNRICK_SHIM_FAIL_FLOCK", std::to_string(c.error)}});
      run = RunWithEmptyStderr(Args());
    }
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_TRUE(Contains(run.out, "[Info] Generating signed integrity files for: '" + game_ +
                                      "'.\n" + warning + c.cause + ").\n" +
                                      "[Info] Using '" + game_ + "/' as working directory.\n"))
        << run.out;
    ExpectVerified(game_, 2);
  }

  SCOPED_TRACE("a game directory that may be searched but not read, as nobody");
  RunResult run;
  RunTargetFileInUnreadableGameAsNobody(run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, warning + "Permission denied).\n")) << run.out;
  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), Names{"a.dat"});
}

// PEM text of DER bytes under the given label, in lines of 64 characters ended by `lineEnd`.
std::string PemOf(const std::string& der, const std::string& label,
                  const std::string& lineEnd = "\n") {
  size_t length = 0;
  mbedtls_base64_encode(nullptr, 0, &length, reinterpret_cast<const unsigned char*>(der.data()),
                        der.size());
  std::string encoded(length, '\0');
  mbedtls_base64_encode(reinterpret_cast<unsigned char*>(encoded.data()), encoded.size(),
                        &length, reinterpret_cast<const unsigned char*>(der.data()), der.size());
  encoded.resize(length);
  std::string pem = "-----BEGIN " + label + "-----" + lineEnd;
  for (size_t at = 0; at < encoded.size(); at += 64) pem += encoded.substr(at, 64) + lineEnd;
  return pem + "-----END " + label + "-----" + lineEnd;
}

// The bytes of "-incrl" go into the catalogue as they are, so they must be a CRL as the library
// reads one, in DER or PEM form: anything else (the private key by a slip of the tab key, a
// certificate, any other file) is refused with 27 (CertIOError) before anything is written,
// naming the file. Until now each was stored in the catalogue, the key in the clear. The file
// must hold CRLs and nothing else: whatever stands beside a CRL (a key, a certificate, any text,
// a byte after a DER CRL) is refused too, while white space around PEM blocks, several PEM blocks
// and CRLF line ends are accepted. A CRL in either form is stored byte for byte.
TEST_F(GenerateTest, CrlFileMustBeACrl) {
  const std::string derCrl = ReadTestFile(std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/ca.crl");
  const std::string otherCrl = ReadTestFile(TestPkiPath("intermediate.crl"));
  ASSERT_FALSE(derCrl.empty());
  ASSERT_FALSE(otherCrl.empty());
  const std::string pemCrl = PemOf(derCrl, "X509 CRL");
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"the private key", ReadTestFile(TestPkiPath("game.key")), false},
      {"a certificate", ReadTestFile(TestPkiPath("game.cer")), false},
      {"a certificate in PEM form", PemOf(ReadTestFile(TestPkiPath("game.cer")), "CERTIFICATE"),
       false},
      {"a CRL cut short", derCrl.substr(0, derCrl.size() - 1), false},
      {"text", "not a revocation list\n", false},
      {"the private key before a CRL", ReadTestFile(TestPkiPath("game.key")) + pemCrl, false},
      {"a certificate before a CRL",
       PemOf(ReadTestFile(TestPkiPath("game.cer")), "CERTIFICATE") + pemCrl, false},
      {"text before a CRL", "revoked for the 1.2 release\n" + pemCrl, false},
      {"text after a CRL", pemCrl + "end\n", false},
      {"a DER CRL and one byte more", derCrl + "x", false},
      {"two DER CRLs", derCrl + otherCrl, false},
      {"a CRL in DER form", derCrl, true},
      {"a CRL in PEM form", pemCrl, true},
      {"a PEM CRL and a blank line", pemCrl + "\n", true},
      {"white space around a PEM CRL", " \t\r\n" + pemCrl + "\r\n \t", true},
      {"two PEM CRLs", pemCrl + "\n" + PemOf(otherCrl, "X509 CRL"), true},
      {"a PEM CRL with CRLF line ends", PemOf(derCrl, "X509 CRL", "\r\n"), true},
  };
  Write("a.dat", "alpha");
  WriteConfig(ConfigText(kExclude));
  const std::string crlPath = root_path_ + "/revoked\x1b.crl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    std::filesystem::remove_all(Game("Ondrafel"));
    ASSERT_TRUE(WriteTestFile(crlPath, c.bytes));
    const RunResult run = RunWithEmptyStderr(Args({"-incrl", crlPath}));
    if (c.accepted) {
      EXPECT_EQ(run.exitStatus, 0) << run.out;
      const std::string catalogue = ReadTestFile(Folder() + "base.bin");
      ASSERT_GE(catalogue.size(), 1052u + c.bytes.size());
      uint32_t crlLength = 0;
      std::memcpy(&crlLength, catalogue.data() + 1036, sizeof crlLength);
      EXPECT_EQ(crlLength, c.bytes.size());
      EXPECT_TRUE(catalogue.substr(1052, c.bytes.size()) == c.bytes);
      ExpectVerified(game_, 2);
      continue;
    }
    EXPECT_EQ(run.exitStatus, 27) << run.out;
    const std::string refusal =
        "[Err!] [Error] The CRL file is not a certificate revocation list (DER or PEM): '" +
        root_path_ + "/revoked<1b>.crl' (";
    const size_t at = run.out.find(refusal);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The library's words for the cause, then the end of the run.
    EXPECT_TRUE(EndsWith(run.out, ").\n")) << run.out;
    EXPECT_EQ(run.out.find('\n', at), run.out.size() - 1) << run.out;
    EXPECT_FALSE(Exists(Game("Ondrafel")));
  }
}

}  // namespace
}  // namespace fennrick::testing
