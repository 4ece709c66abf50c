// Runs of the built binary that end part-way: killed while hashing a large file, or ended by a
// signal inside the write of an output, where an LD_PRELOAD shim holds the chosen fsync or rename
// long enough for the signal to land there. What was logged up to that point must be in the
// output, and the certificate folder must hold no temporary file, no partial output and every
// earlier output that was not yet replaced, untouched. Also runs whose writing of an output meets
// a refused call (a link of the unnamed file, the flush of its folder, a file size limit), made
// to fail by another shim or a limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
#include "tests/generate_fixture.h"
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
  rlim_t fileSizeLimit = RLIM_INFINITY;  // as `ulimit -f`, in bytes
  bool discardOutput = false;            // standard output to /dev/null, not counted by the limit
};

// Starts FENNRICK_BINARY with `args` (argument 0 is the binary's path); every signal has its
// default action in it, whatever this process was given, and none dumps core.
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
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
      signal(signalNumber, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int in = open("/dev/null", O_RDONLY);
    const int out = options.discardOutput
                        ? open("/dev/null", O_WRONLY)
                        : open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(127);
    }
    if (options.refuseUnnamedFiles && !RefuseUnnamedFiles(EOPNOTSUPP)) _exit(126);
    if (options.fileSizeLimit != RLIM_INFINITY) {
      rlimit fileSize{};
      getrlimit(RLIMIT_FSIZE, &fileSize);
      fileSize.rlim_cur = options.fileSizeLimit;
      if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(125);
    }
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

std::string ShimPreload() {
  return "LD_PRELOAD=" + PreloadValue(FENNRICK_SLOW_FSYNC_SHIM);
}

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
  bool linkFails = false;  // the unnamed file cannot be linked: its bytes go to a named file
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

  // A fresh game directory and a successful run that writes the three outputs, whose states go
  // to `earlier` in the order of kOutputs; then a changed game and configuration, so that the
  // next run makes a different runtime.conf and catalogue.
  void MakeEarlierOutputs(std::vector<OutputState>& earlier) {
    std::filesystem::remove_all(game_);
    ASSERT_TRUE(WriteTestFile(game_ + "/a.dat", "alpha"));
    WriteConfig(2);
    const RunResult earlierRun = RunFennrick(Args());
    ASSERT_EQ(earlierRun.exitStatus, 0) << earlierRun.out;
    ASSERT_EQ(FolderNames(folder_),
              (std::vector<std::string>{"base.bin", "base.cer", "runtime.conf"}));
    earlier.clear();
    for (const char* output : kOutputs) earlier.push_back(StateOf(folder_ + output));
    ASSERT_TRUE(WriteTestFile(game_ + "/b.dat", "beta"));
    WriteConfig(5);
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
// file where there is no O_TMPFILE or the unnamed file cannot be linked) are removed by every
// signal whose default action ends the process, the real-time ones included.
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
      {"no O_TMPFILE: catalogue flushed, SIGQUIT", "fsync", 3, 1, SIGQUIT, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGALRM", "fsync", 3, 1, SIGALRM, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGUSR1", "fsync", 3, 1, SIGUSR1, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGUSR2", "fsync", 3, 1, SIGUSR2, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGPIPE", "fsync", 3, 1, SIGPIPE, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGXCPU", "fsync", 3, 1, SIGXCPU, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGXFSZ", "fsync", 3, 1, SIGXFSZ, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGABRT", "fsync", 3, 1, SIGABRT, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGVTALRM", "fsync", 3, 1, SIGVTALRM, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGRTMIN", "fsync", 3, 1, SIGRTMIN, true, true},
      {"no O_TMPFILE: catalogue flushed, SIGRTMAX", "fsync", 3, 1, SIGRTMAX, true, true},
      // Each output's unnamed file is flushed, copied into a named file, which is flushed, and
      // then its folder: three calls per output.
      {"unnamed file not linkable: catalogue copy flushed, SIGTERM", "fsync", 5, 1, SIGTERM,
       false, true, true},
      {"unnamed file not linkable: catalogue copy flushed, SIGUSR1", "fsync", 5, 1, SIGUSR1,
       false, true, true},
  };
  const std::vector<std::string> outputNames = {"base.bin", "base.cer", "runtime.conf"};
  const bool canRefuseUnnamedFiles = CanRefuseUnnamedFiles();
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.named && !canRefuseUnnamedFiles) {
      std::cout << "skipped (no seccomp filters here): " << c.name << "\n";
      continue;
    }
    std::vector<OutputState> earlier;
    ASSERT_NO_FATAL_FAILURE(MakeEarlierOutputs(earlier));
    ScopedTempDir capture("fennrick-interrupted-run");
    const std::string marker = capture.Join("held");
    RunOptions options;
    // The failing shim comes first: its fsync passes each call on to the holding one.
    options.environment = {c.linkFails ? "LD_PRELOAD=" + PreloadValue(std::string(
                                                             FENNRICK_FAILING_CALL_SHIM) +
                                                         ":" + FENNRICK_SLOW_FSYNC_SHIM)
                                       : ShimPreload(),
                           std::string("FENNRICK_SHIM_HOLD=") + c.hold,
                           "FENNRICK_SHIM_CALL=" + std::to_string(c.call),
                           "FENNRICK_SHIM_MARKER=" + marker, "FENNRICK_SHIM_HOLD_MS=30000"};
    if (c.linkFails) {
      options.environment.push_back("FENNRICK_SHIM_FAIL_LINKAT=" + std::to_string(ENOENT));
    }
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

// A run of the binary to its end with `options`: its wait status and standard output.
struct EndedRun {
  int status = -1;
  std::string out;
};

EndedRun RunToEnd(const std::vector<std::string>& args, const RunOptions& options) {
  ScopedTempDir capture("fennrick-write-run");
  const StartedRun run = StartFennrick(args, options, capture);
  EndedRun ended;
  if (run.pid <= 0) {
    ADD_FAILURE() << "the run could not be started";
    return ended;
  }
  ended.status = WaitForEnd(run.pid);
  ended.out = ReadTestFile(run.outPath);
  EXPECT_EQ(ReadTestFile(run.errPath), "");
  return ended;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Where the unnamed file can be linked in neither way (no /proc, and a kernel that lets only
// privileged processes link a descriptor, as Linux before 6.10 does), every output is written
// through a named temporary file: until now each such run failed with "Error writing to file
// stream". The outputs replace the earlier ones and verify; no temporary name is left.
TEST_F(InterruptedWriteTest, OutputsAreWrittenWhereTheUnnamedFileCannotBeLinked) {
  const struct {
    const char* name;
    int error;  // what both forms of linkat fail with
  } cases[] = {
      {"no /proc, unprivileged link of the descriptor refused", ENOENT},
      {"links refused", EPERM},
  };
  const std::vector<std::string> outputNames = {"base.bin", "base.cer", "runtime.conf"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OutputState> earlier;
    ASSERT_NO_FATAL_FAILURE(MakeEarlierOutputs(earlier));
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + PreloadValue(FENNRICK_FAILING_CALL_SHIM),
                           "FENNRICK_SHIM_FAIL_LINKAT=" + std::to_string(c.error)};
    const EndedRun run = RunToEnd(Args(), options);
    EXPECT_EQ(ExitStatus(run.status), 0) << run.out;
    EXPECT_TRUE(Contains(run.out, "[Info] [Success] QZV Hash Catalogue created: " + folder_ +
                                      "base.bin\n"))
        << run.out;
    EXPECT_EQ(FolderNames(folder_), outputNames);
    for (int i = 0; i < static_cast<int>(std::size(kOutputs)); ++i) {
      SCOPED_TRACE(kOutputs[i]);
      EXPECT_NE(StateOf(folder_ + kOutputs[i]).inode, earlier[i].inode);
    }
    EXPECT_EQ(ReadTestFile(folder_ + "base.cer"), ReadTestFile(TestPkiPath("game.cer")));
    const RunResult verified = RunFennrick({"-productid", kTestProductId, "verify", game_});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_TRUE(Contains(verified.out, "[Info] Code 0 (Ok): 2 files.\n")) << verified.out;
  }
}

// A flush of the folder that fails after the rename leaves the new output in place: the run
// says so, naming the file and the cause, instead of "No catalogue file was created" or
// "Error writing to file stream", and keeps the result code of a failed write of that output.
TEST_F(InterruptedWriteTest, FolderSyncFailureSaysTheNewFileIsInPlace) {
  const struct {
    const char* name;
    int call;        // which folder flush fails: one per output, in the order of kOutputs
    int output;      // index in kOutputs
    int exitStatus;  // as for any failed write of that output
    std::string after;  // what the run logs next, "{F}" the certificate folder
  } cases[] = {
      {"runtime.conf", 1, 0, 3, ""},
      {"catalogue", 2, 1, 8,
       "[Err!] The new catalogue file is in place, but it may not survive a power failure. "
       "Code 8 (CatalogueIOError).\n"
       "[Info] [Success] Certificate copied: {F}base.cer\n"},
      {"certificate copy", 3, 2, 27, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OutputState> earlierOutputs;
    ASSERT_NO_FATAL_FAILURE(MakeEarlierOutputs(earlierOutputs));
    const OutputState& earlier = earlierOutputs[c.output];
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + PreloadValue(FENNRICK_FAILING_CALL_SHIM),
                           "FENNRICK_SHIM_FAIL_FOLDER_FSYNC=" + std::to_string(EIO),
                           "FENNRICK_SHIM_FOLDER_FSYNC_CALL=" + std::to_string(c.call)};
    const EndedRun run = RunToEnd(Args(), options);
    EXPECT_EQ(ExitStatus(run.status), c.exitStatus) << run.out;
    const std::string message =
        "[Err!] [Error] The new file is in place, but its folder could not be synced, so it may "
        "not survive a power failure: '" +
        folder_ + kOutputs[c.output] + "' (Input/output error).\n";
    EXPECT_TRUE(EndsWith(run.out, message + Expand(c.after, {{"F", folder_}}))) << run.out;
    EXPECT_FALSE(Contains(run.out, "No catalogue file was created")) << run.out;
    EXPECT_FALSE(Contains(run.out, "Error writing")) << run.out;
    const OutputState now = StateOf(folder_ + kOutputs[c.output]);
    EXPECT_NE(now.inode, earlier.inode) << "the new file is not in place";
    EXPECT_FALSE(now.bytes.empty());
  }

  SCOPED_TRACE("a catalogue refused before it is written, beside an earlier one");
  std::vector<OutputState> earlier;
  ASSERT_NO_FATAL_FAILURE(MakeEarlierOutputs(earlier));
  ASSERT_TRUE(WriteTestFile(game_ + "/bad\\name.dat", "a name the catalogue cannot hold"));
  const EndedRun run = RunToEnd(Args(), RunOptions{});
  EXPECT_EQ(ExitStatus(run.status), 7) << run.out;
  EXPECT_TRUE(Contains(run.out, "[Err!] No catalogue file was created. Code 7 (CatalogueError).\n"))
      << run.out;
  EXPECT_EQ(StateOf(folder_ + "base.bin").inode, earlier[1].inode);
}

// `ulimit -f` below the catalogue's size, where the catalogue is written through a named
// temporary file: the write that passes the limit ends the run by SIGXFSZ, which removes the
// name; until now it was left in the certificate folder.
TEST_F(InterruptedWriteTest, FileSizeLimitLeavesNoTemporaryName) {
  if (!CanRefuseUnnamedFiles()) GTEST_SKIP() << "seccomp filters are not available";
  std::filesystem::remove_all(game_);
  // Distinct contents: each file adds a digest that does not compress.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(WriteTestFile(game_ + "/f" + std::to_string(i) + ".dat", std::to_string(i)));
  }
  WriteConfig(2);
  RunOptions options;
  options.refuseUnnamedFiles = true;
  options.fileSizeLimit = 16 * 1024;  // above runtime.conf, below the catalogue
  options.discardOutput = true;       // the log of 1000 files would pass the limit first
  const EndedRun run = RunToEnd(Args(), options);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGXFSZ);
  EXPECT_EQ(FolderNames(folder_), std::vector<std::string>{"runtime.conf"});
}

}  // namespace
}  // namespace fennrick::testing
