// End-to-end runs that watch how the tool opens the files it hashes and verifies: a device behind
// a link is refused without being opened, a leased file is waited for with non-blocking opens
// only, and an included path that cannot be examined is named on a line of its own. A preloaded
// shim records every open and plays the part of a lease that is never let go.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/lease_holder.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"

namespace fennrick::testing {
namespace {

// A run that has not ended by then is taken to hang; every run here ends within seconds.
constexpr int kHangLimitMilliseconds = 60000;

// One open that the shim recorded: whether O_NONBLOCK was given, and the path as passed.
struct RecordedOpen {
  bool nonBlocking;
  std::string path;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class OpeningTest : public GenerateTest {
 protected:
  void SetUp() override {
    GenerateTest::SetUp();
    if (IsSkipped()) return;
    log_ = root_path_ + "/opens.log";
  }

  // The environment of a run under the shim, which records every open in log_ (emptied first),
  // with `extra` variables of the shim besides.
  std::vector<std::pair<std::string, std::string>> ShimEnvironment(
      std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::filesystem::remove(log_);
    extra.emplace_back("LD_PRELOAD", PreloadValue(FENNRICK_OPENING_SHIM));
    extra.emplace_back("FENNRICK_SHIM_OPEN_LOG", log_);
    return extra;
  }

  // The recorded opens of paths whose base name is `name`.
  std::vector<RecordedOpen> OpensOf(const std::string& name) const {
    std::vector<RecordedOpen> opens;
    std::istringstream lines(ReadTestFile(log_));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() < 3) continue;
      const std::string path = line.substr(2);
      if (BaseName(path) == name) opens.push_back({line[0] == 'N', path});
    }
    return opens;
  }

  // A catalogue base.bin of `files` (below the game directory) with its certificate, for verify.
  void AddCatalogue(const std::vector<std::string>& files) {
    std::filesystem::create_directories(Folder());
    ASSERT_EQ(MakeCatalogue(game_, files, Folder() + "base.bin"), kOk);
    ASSERT_TRUE(CopyTestPki("game.cer", Folder() + "base.cer"));
  }

  std::vector<std::string> VerifyArgs() const {
    return {"-productid", kTestProductId, "verify", game_};
  }

  // Runs the binary; a run that is still going after kHangLimitMilliseconds is killed, and
  // `ended` is then false.
  RunResult RunUnlessItHangs(const std::vector<std::string>& args, bool& ended) {
    const StartedRun started = StartFennrick(args);
    RunResult result;
    int status = 0;
    ended = false;
    for (int waited = 0; waited < kHangLimitMilliseconds && !ended; waited += 20) {
      ended = waitpid(started.pid, &status, WNOHANG) == started.pid;
      if (!ended) usleep(20000);
    }
    if (!ended) {
      kill(started.pid, SIGKILL);
      waitpid(started.pid, &status, 0);
    } else if (WIFEXITED(status)) {
      result.exitStatus = WEXITSTATUS(status);
    }
    result.out = ReadTestFile(started.capture->Join("stdout"));
    result.err = ReadTestFile(started.capture->Join("stderr"));
    return result;
  }

  std::string log_;
};

// Opening a device can act on it (a terminal pair allocated, a tape rewound), so a name that
// leads to one is refused on what a look at the path showed, before any open: verify and a
// target file look first, generate goes by its walk's own look. Until now each was opened and
// refused only on the opened descriptor.
TEST_F(OpeningTest, DeviceBehindALinkIsRefusedWithoutBeingOpened) {
  const std::string notRegular =
      "[Err!] [Error] Cannot catalogue what is not a regular file (a directory, pipe, device or "
      "socket): '";
  enum Action { kVerify, kGenerateIncluded, kTargetFile };
  const struct {
    const char* name;
    const char* device;
    Action action;
    std::string message;
    int exitStatus;
    const char* witness;  // a file that the run does open
  } cases[] = {
      {"verify, a listed name links to the null device", "/dev/null", kVerify,
       "[Err!] [Failure] Failed to verify 'data/z.dat' - Code 23 (FileVerificationIOError).", 23,
       "a.dat"},
      {"verify, a listed name links to the terminal multiplexer", "/dev/ptmx", kVerify,
       "[Err!] [Failure] Failed to verify 'data/z.dat' - Code 23 (FileVerificationIOError).", 23,
       "a.dat"},
      {"generate, an include pattern matches a link to the null device", "/dev/null",
       kGenerateIncluded, notRegular + "./data/z.dat'.\n", 7, "a.dat"},
      {"generate, the target file links to the null device", "/dev/null", kTargetFile,
       notRegular + "{G}/data/z.dat'.\n", 7, "game.cer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::filesystem::exists(c.device)) {
      ADD_FAILURE() << c.device << " is missing here";
      continue;
    }
    ResetGame();
    Write("data/a.dat", "alpha");
    Write("data/z.dat", "zulu");
    std::vector<std::string> args;
    if (c.action == kVerify) {
      AddCatalogue({"data/a.dat", "data/z.dat"});
      args = VerifyArgs();
    } else if (c.action == kGenerateIncluded) {
      WriteConfig(ConfigText("include_paths = [ \"data/*.dat\" ];"));
      args = Args();
    } else {
      args = Args({"-target_file", Game("data/z.dat")}, false);
    }
    std::filesystem::remove(Game("data/z.dat"));
    std::filesystem::create_symlink(c.device, Game("data/z.dat"));

    RunResult run;
    {
      const ScopedEnvironment shim(ShimEnvironment());
      run = RunWithEmptyStderr(args);
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    EXPECT_TRUE(Contains(run.out, Expand(c.message, {{"G", game_}}))) << run.out;
    EXPECT_FALSE(OpensOf(c.witness).empty()) << "the shim recorded no open: " << run.out;
    for (const RecordedOpen& open : OpensOf("z.dat")) ADD_FAILURE() << "opened " << open.path;
  }
}

// A file examined before it is opened must be the file that the open gave (device and inode):
// one renamed over in between is examined afresh, and a path that keeps being renamed over is
// given up after three opens. Until now whatever regular file the open met was read.
TEST_F(OpeningTest, FileRenamedOverBeforeItsOpenIsExaminedAfresh) {
  const struct {
    const char* name;
    bool verify;
    const char* renamedOpens;  // how many opens of x.dat find another file than was examined
    std::string message;
    int exitStatus;
    size_t opens;
  } cases[] = {
      {"verify, renamed over once", true, "1",
       "[Info] [Success] Successfully verified 'x.dat'.", 0, 2},
      {"verify, renamed over every time", true, "",
       "[Err!] [Failure] Failed to verify 'x.dat' - Code 23 (FileVerificationIOError).", 23, 3},
      {"target file, renamed over every time", false, "",
       "[Err!] [Error] Cannot open the file to hash it: '{G}/x.dat' (Resource temporarily "
       "unavailable).\n",
       7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("x.dat", "x-ray");
    if (c.verify) AddCatalogue({"x.dat"});
    std::vector<std::pair<std::string, std::string>> variables = {
        {"FENNRICK_SHIM_RENAME_OVER", "x.dat"}};
    if (*c.renamedOpens != '\0') {
      variables.emplace_back("FENNRICK_SHIM_RENAME_OVER_OPENS", c.renamedOpens);
    }

    RunResult run;
    {
      const ScopedEnvironment shim(ShimEnvironment(variables));
      run = RunWithEmptyStderr(c.verify ? VerifyArgs()
                                        : Args({"-target_file", Game("x.dat")}, false));
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    EXPECT_TRUE(Contains(run.out, Expand(c.message, {{"G", game_}}))) << run.out;
    EXPECT_EQ(OpensOf("x.dat").size(), c.opens);
  }
}

// A leased file is read once its holder lets go; the wait repeats non-blocking opens, where until
// now the second open blocked, and so waited on whatever stood at the path by then.
TEST_F(OpeningTest, LeasedFileIsWaitedForWithNonBlockingOpensOnly) {
  const struct {
    const char* name;
    bool verify;
    const char* result;
  } cases[] = {
      {"generate", false, "[Info] [Success] QZV Hash Catalogue created: "},
      {"verify", true, "[Info] [Success] Successfully verified 'leased.dat'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    Write("leased.dat", "bravo");
    WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];", "version = 2;", ""));
    if (c.verify) AddCatalogue({"a.dat", "leased.dat"});
    const LeaseHolder holder(Game("leased.dat"));
    ASSERT_TRUE(holder.held()) << "no lease could be taken here";

    RunResult run;
    {
      const ScopedEnvironment shim(ShimEnvironment());
      run = RunWithEmptyStderr(c.verify ? VerifyArgs() : Args({"-outname", "mod1"}));
    }
    EXPECT_TRUE(holder.WasBroken()) << "the run never met the lease";
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_TRUE(Contains(run.out, c.result)) << run.out;
    const std::vector<RecordedOpen> opens = OpensOf("leased.dat");
    // The first open asked the holder to let go and was refused; a later one succeeded.
    EXPECT_GE(opens.size(), 2u);
    for (const RecordedOpen& open : opens) {
      EXPECT_TRUE(open.nonBlocking) << "blocking open of " << open.path;
    }
  }
}

// A file whose opens keep being refused as under a lease that is never let go: the wait ends
// after the kernel's lease-break time (1 s here, as the shim makes the tool read it) and one
// second, and the file is named with its cause; every attempt is a non-blocking open. When a
// FIFO is renamed over the path during the wait, the run ends all the same, refusing it: until
// now the blocking open waited for a writer forever.
TEST_F(OpeningTest, WaitOnALeaseEndsAndRefusesWhatTheFileBecame) {
  const std::string breakTime = root_path_ + "/lease-break-time";
  ASSERT_TRUE(WriteTestFile(breakTime, "1\n"));
  const std::string notOpened =
      "[Err!] [Error] Cannot open the file to hash it: './x.dat' (Resource temporarily "
      "unavailable).\n";
  const std::string notRegular =
      "[Err!] [Error] Cannot catalogue what is not a regular file (a directory, pipe, device or "
      "socket): './x.dat'.\n";
  const std::string verifyFailure =
      "[Err!] [Failure] Failed to verify 'x.dat' - Code 23 (FileVerificationIOError).";
  const struct {
    const char* name;
    bool verify;
    const char* shimVariable;  // FENNRICK_SHIM_EAGAIN or FENNRICK_SHIM_FIFO_AFTER_EAGAIN
    std::string message;
    int exitStatus;
    bool fifoAfterwards;
  } cases[] = {
      {"generate, never let go", false, "FENNRICK_SHIM_EAGAIN", notOpened, 7, false},
      {"verify, never let go", true, "FENNRICK_SHIM_EAGAIN", verifyFailure, 23, false},
      {"generate, a FIFO swapped in", false, "FENNRICK_SHIM_FIFO_AFTER_EAGAIN", notRegular, 7,
       true},
      {"verify, a FIFO swapped in", true, "FENNRICK_SHIM_FIFO_AFTER_EAGAIN", verifyFailure, 23,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    Write("x.dat", "x-ray");
    WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];", "version = 2;", ""));
    if (c.verify) AddCatalogue({"a.dat", "x.dat"});

    RunResult run;
    bool ended = false;
    {
      const ScopedEnvironment shim(ShimEnvironment(
          {{c.shimVariable, "x.dat"}, {"FENNRICK_SHIM_LEASE_BREAK_TIME", breakTime}}));
      run = RunUnlessItHangs(c.verify ? VerifyArgs() : Args({"-outname", "mod1"}), ended);
    }
    ASSERT_TRUE(ended) << "the run hangs: " << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
    if (!c.verify) {
      EXPECT_FALSE(Exists(Game("mod1.bin")));
    }
    struct stat status;
    ASSERT_EQ(lstat(Game("x.dat").c_str(), &status), 0);
    EXPECT_EQ(S_ISFIFO(status.st_mode), c.fifoAfterwards);
    const std::vector<RecordedOpen> opens = OpensOf("x.dat");
    EXPECT_GE(opens.size(), 2u);
    for (const RecordedOpen& open : opens) {
      EXPECT_TRUE(open.nonBlocking) << "blocking open of " << open.path;
    }
    if (!c.fifoAfterwards) {
      EXPECT_FALSE(OpensOf("lease-break-time").empty()) << "the lease-break time was not read";
    }
  }
}

// An included name that cannot be examined (a dangling link) is named with its cause in words on
// a line of its own: until now the line had no end, so the next error was glued onto it, and the
// cause was a bare number.
TEST_F(OpeningTest, IncludedPathThatCannotBeExaminedIsALineOfItsOwn) {
  Write("a.so", "alpha");
  std::filesystem::create_symlink("nowhere.so", Game("b.so"));
  WriteConfig(ConfigText("include_paths = [ \"*\" ];"));

  const RunResult run = RunWithEmptyStderr(Args());
  EXPECT_EQ(run.exitStatus, 8) << run.out;
  EXPECT_TRUE(Contains(run.out,
                       "[Err!] The following path couldn't be opened: './b.so'. (2: No such file "
                       "or directory)\n"
                       "[Err!] No catalogue file was created. Code 8 (CatalogueIOError).\n"))
      << run.out;
}

}  // namespace
}  // namespace fennrick::testing
