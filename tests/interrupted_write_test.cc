// Runs of the built binary that end part-way: killed while hashing a large file, or ended by a
// signal inside the write of an output, where an LD_PRELOAD shim holds the chosen fsync or rename
// long enough for the signal to land there. What was logged up to that point must be in the
// output, and the certificate folder must hold no temporary file, no partial output and every
// earlier output that was not yet replaced, untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/catalogue_fixture.h"
#include "tests/development_trust_anchor.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unnamed_file_blocker.h"

extern char** environ;

namespace fennrick::testing {
namespace {

// The bound of every wait below; generous for a loaded machine and a sanitizer build.
constexpr auto kPatience = std::chrono::seconds(120);

// A started run of the binary, its standard output and error going to files.
struct StartedRun {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

struct RunOptions {
  std::string workingDirectory;
  std::vector<std::string> environment;  // "NAME=value" entries added to this process's own
  bool refuseUnnamedFiles = false;       // as on a file system without O_TMPFILE
};

// Starts FENNRICK_BINARY with `args` (argument 0 is the binary's path); the signals the tests
// send have their default actions in it, whatever this process was given.
StartedRun StartFennrick(const std::vector<std::string>& args, const RunOptions& options,
                         const ScopedTempDir& captureDir) {
  StartedRun run{-1, captureDir.Join("stdout"), captureDir.Join("stderr")};
  std::string binary = FENNRICK_BINARY;
  std::vector<std::string> argumentCopies(args);
  std::vector<char*> argv = {binary.data()};
  for (std::string& arg : argumentCopies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentCopies(options.environment);
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (std::string& entry : environmentCopies) envp.push_back(entry.data());
  envp.push_back(nullptr);

  run.pid = fork();
  if (run.pid == 0) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(127);
    }
    if (options.refuseUnnamedFiles && !RefuseUnnamedFiles(EOPNOTSUPP)) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return run;
}

// Polls `condition` until it holds or the patience runs out.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True once the run has ended; its wait status goes to `status`.
bool Reap(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

// The wait status of the run, which must end within the patience (else it is killed).
int WaitForEnd(pid_t pid) {
  int status = -1;
  if (!WaitUntil([&] { return Reap(pid, status); })) {
    ADD_FAILURE() << "the run did not end";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ShimPreload() { return fennrick::testing::ShimPreload(FENNRICK_SLOW_FSYNC_SHIM); }

bool OutputHas(const StartedRun& run, const std::string& part) {
  return ReadTestFile(run.outPath).find(part) != std::string::npos;
}

// A run killed with SIGKILL while it hashes a large file: the log up to the file's line and its
// progress dots are in the redirected output, not lost in the buffer.
TEST(KilledRunTest, KilledWhileHashingKeepsItsLog) {
  FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
  ScopedTempDir root("fennrick-killed");
  ASSERT_TRUE(root.ok());
  const std::string game = CanonicalPath(root.path()) + "/game";
  std::filesystem::create_directories(game);
  // Sparse: it costs no disk, and hashing it takes minutes, far longer than the test waits.
  ASSERT_TRUE(WriteTestFile(game + "/large.pak", ""));
  std::filesystem::resize_file(game + "/large.pak", 64ull << 30);
  const std::vector<std::string> args = {"-productid",       kTestProductId,
                                         "-inkey",           TestPkiPath("game.key"),
                                         "-incert",          TestPkiPath("game.cer"),
                                         "-target_game_dir", game,
                                         "-target_file",     "large.pak"};
  ScopedTempDir capture("fennrick-killed-run");
  const StartedRun run = StartFennrick(args, {game, {}, false}, capture);
  ASSERT_GT(run.pid, 0);

  const std::string hashing = "[Info] Hashing large.pak...";
  int status = -1;
  const bool dotShown =
      WaitUntil([&] { return OutputHas(run, hashing + ".") || Reap(run.pid, status); });
  ASSERT_EQ(status, -1) << "the run ended on its own: " << ReadTestFile(run.outPath);
  kill(run.pid, SIGKILL);
  status = WaitForEnd(run.pid);
  ASSERT_TRUE(dotShown) << "no progress reached the output: '" << ReadTestFile(run.outPath) << "'";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  const std::string out = ReadTestFile(run.outPath);
  const std::string expected = ExpectedPreamble(args) +
                               "[Info] Parsed Velmora product id: 'FennrickTestGame'.\n"
                               "[Info] Parsed private key filename: '" + args[3] + "'.\n"
                               "[Info] Parsed certificate filename: '" + args[5] + "'.\n"
                               "[Info] Parsed target game directory: '" + game + "'.\n"
                               "[Info] Parsed target filename: 'large.pak'.\n"
                               "[Info] Generating signed integrity files for: '" + game + "'.\n"
                               "[Info] Using '" + game + "/' as working directory.\n"
                               "[Info] Generating the game's main catalogue alongside the "
                               "associated folder structure.\n" +
                               hashing;
  ASSERT_EQ(out.substr(0, expected.size()), expected);
  const std::string dots = out.substr(expected.size());
  EXPECT_FALSE(dots.empty());
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << dots;
  EXPECT_EQ(ReadTestFile(run.errPath), "");
}

// The outputs of a main-catalogue run, in the order they are written.
const char* const kOutputs[] = {"runtime.conf", "base.bin", "base.cer"};

// One output as it stood before the interrupted run.
struct OutputState {
  ino_t inode = 0;
  std::string bytes;
};

OutputState StateOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return {status.st_ino, ReadTestFile(path)};
}

struct InterruptCase {
  const char* name;
  const char* hold;       // the shim's counted calls: "fsync" or "rename"
  int call;               // the held call; per output one fsync of the file and one of the folder
  int output;             // index in kOutputs of the output being written then
  int signalNumber;
  bool named;             // the run has no O_TMPFILE: its data is in a named temporary file
  bool nameWhileHeld;     // a temporary name exists while the call is held
};

class InterruptedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
    ASSERT_TRUE(root_.ok());
    root_path_ = CanonicalPath(root_.path());
    game_ = root_path_ + "/game";
    config_ = root_path_ + "/game.cfg";
    folder_ = game_ + "/Ondrafel/Certificates/";
  }

  void WriteConfig(int maxInstances) {
    ASSERT_TRUE(WriteTestFile(
        config_, "config_info { version = 2; }\n"
                 "search_options { exclude_paths = [ \"Ondrafel\" ]; }\n"
                 "runtime_configuration {\n"
                 "    max_active_game_instances = " + std::to_string(maxInstances) + ";\n"
                 "    anti_tamper_solution_name = \"Generic\";\n"
                 "}\n"));
  }

  std::vector<std::string> Args() const {
    return {"-productid", kTestProductId,          "-inkey",           TestPkiPath("game.key"),
            "-incert",    TestPkiPath("game.cer"), "-target_game_dir", game_,
            config_};
  }

  ScopedTempDir root_{"fennrick-interrupted"};
  std::string root_path_;
  std::string game_;
  std::string config_;
  std::string folder_;
};

// A signal that lands inside the write of an output ends the run by that signal and leaves the
// certificate folder with exactly the three outputs: the one being written and those after it
// as they were, those before it complete and new. While the data is flushed no name of it
// exists; the temporary names that do exist (the link name just before the rename, the named
// file where there is no O_TMPFILE) are removed by SIGINT, SIGTERM and SIGHUP.
TEST_F(InterruptedWriteTest, SignalInsideAWriteLeavesNoDebris) {
  const InterruptCase cases[] = {
      {"runtime.conf flushed, SIGINT", "fsync", 1, 0, SIGINT, false, false},
      {"runtime.conf flushed, SIGTERM", "fsync", 1, 0, SIGTERM, false, false},
      {"runtime.conf flushed, SIGKILL", "fsync", 1, 0, SIGKILL, false, false},
      {"catalogue flushed, SIGINT", "fsync", 3, 1, SIGINT, false, false},
      {"catalogue flushed, SIGTERM", "fsync", 3, 1, SIGTERM, false, false},
      {"catalogue flushed, SIGKILL", "fsync", 3, 1, SIGKILL, false, false},
      {"certificate copy flushed, SIGINT", "fsync", 5, 2, SIGINT, false, false},
      {"certificate copy flushed, SIGTERM", "fsync", 5, 2, SIGTERM, false, false},
      {"certificate copy flushed, SIGKILL", "fsync", 5, 2, SIGKILL, false, false},
      {"catalogue linked, before its rename, SIGINT", "rename", 2, 1, SIGINT, false, true},
      {"catalogue linked, before its rename, SIGTERM", "rename", 2, 1, SIGTERM, false, true},
      {"catalogue linked, before its rename, SIGHUP", "rename", 2, 1, SIGHUP, false, true},
      {"no O_TMPFILE: catalogue flushed, SIGINT", "fsync", 3, 1, SIGINT, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGTERM", "fsync", 3, 1, SIGTERM, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGHUP", "fsync", 3, 1, SIGHUP, true, true},
  };
  const std::vector<std::string> outputNames = {"base.bin", "base.cer", "runtime.conf"};
  const bool canRefuseUnnamedFiles = CanRefuseUnnamedFiles();
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.named && !canRefuseUnnamedFiles) {
      std::cout << "skipped (no seccomp filters here): " << c.name << "\n";
      continue;
    }
    std::filesystem::remove_all(game_);
    ASSERT_TRUE(WriteTestFile(game_ + "/a.dat", "alpha"));
    WriteConfig(2);
    const RunResult earlierRun = RunFennrick(Args());
    ASSERT_EQ(earlierRun.exitStatus, 0) << earlierRun.out;
    ASSERT_EQ(FolderNames(folder_), outputNames);
    std::vector<OutputState> earlier;
    for (const char* output : kOutputs) earlier.push_back(StateOf(folder_ + output));

    // The next run makes a different runtime.conf and catalogue.
    ASSERT_TRUE(WriteTestFile(game_ + "/b.dat", "beta"));
    WriteConfig(5);
    ScopedTempDir capture("fennrick-interrupted-run");
    const std::string marker = capture.Join("held");
    RunOptions options;
    options.environment = {ShimPreload(), std::string("FENNRICK_SHIM_HOLD=") + c.hold,
                           "FENNRICK_SHIM_CALL=" + std::to_string(c.call),
                           "FENNRICK_SHIM_MARKER=" + marker, "FENNRICK_SHIM_HOLD_MS=30000"};
    options.refuseUnnamedFiles = c.named;
    const StartedRun run = StartFennrick(Args(), options, capture);
    ASSERT_GT(run.pid, 0);

    int status = -1;
    const bool held = WaitUntil([&] {
      std::error_code ignored;
      return std::filesystem::exists(marker, ignored) || Reap(run.pid, status);
    });
    if (!held || status != -1) {
      if (status == -1) kill(run.pid, SIGKILL);
      WaitForEnd(run.pid);
      FAIL() << "the call was never held: " << ReadTestFile(run.outPath)
             << ReadTestFile(run.errPath);
    }
    const std::vector<std::string> whileHeld = FolderNames(folder_);
    kill(run.pid, c.signalNumber);
    status = WaitForEnd(run.pid);

    std::vector<std::string> temporaryNames;
    std::copy_if(whileHeld.begin(), whileHeld.end(), std::back_inserter(temporaryNames),
                 [](const std::string& name) { return name.rfind(".fennrick-", 0) == 0; });
    EXPECT_EQ(temporaryNames.size(), c.nameWhileHeld ? 1u : 0u);
    EXPECT_EQ(whileHeld.size(), outputNames.size() + temporaryNames.size());
    ASSERT_TRUE(WIFSIGNALED(status)) << status << ReadTestFile(run.outPath);
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    EXPECT_EQ(ReadTestFile(run.errPath), "");
    EXPECT_EQ(FolderNames(folder_), outputNames);
    for (int i = 0; i < static_cast<int>(std::size(kOutputs)); ++i) {
      SCOPED_TRACE(kOutputs[i]);
      const OutputState now = StateOf(folder_ + kOutputs[i]);
      if (i < c.output) {
        EXPECT_NE(now.inode, earlier[i].inode) << "an output before the interrupted one is new";
        EXPECT_FALSE(now.bytes.empty());
      } else {
        EXPECT_EQ(now.inode, earlier[i].inode);
        EXPECT_TRUE(now.bytes == earlier[i].bytes) << "the earlier bytes are changed";
      }
    }
  }
}

}  // namespace
}  // namespace fennrick::testing
