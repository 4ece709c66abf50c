// End-to-end tests of what reaches standard output when it is a pipe, a file, a full device or
// a pipe nobody reads: batched lines go out in whole-line writes, and a run whose output was
// lost ends with 3 instead of 0, with every other output written all the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tests/generate_fixture.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";

// A run of a command whose standard output the test chose.
struct OutputRun {
  pid_t pid = -1;
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string err;
};

// Starts `command` (its first element the program) with standard input /dev/null, descriptor
// `out` as standard output and standard error into `errPath`; with `ignoreSigpipe` SIGPIPE is
// ignored in the child, as a pipeline's parent may leave it.
pid_t StartWithOutput(const std::vector<std::string>& command, int out, const std::string& errPath,
                      bool ignoreSigpipe) {
  std::vector<std::string> copy = command;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return -1;
}

// The built binary followed by `args`.
std::vector<std::string> Fennrick(const std::vector<std::string>& args) {
  std::vector<std::string> command = {FENNRICK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Runs `command` to its end with descriptor `out` as standard output.
OutputRun RunWithOutput(const std::vector<std::string>& command, int out,
                        bool ignoreSigpipe = false) {
  ScopedTempDir capture("fennrick-err");
  OutputRun run;
  run.pid = StartWithOutput(command, out, capture.Join("stderr"), ignoreSigpipe);
  run.exitStatus = WaitForExit(run.pid);
  run.err = ReadTestFile(capture.Join("stderr"));
  return run;
}

// An owned descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Both ends of a pipe.
struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read = std::make_unique<Descriptor>(ends[0]);
      write = std::make_unique<Descriptor>(ends[1]);
    }
  }
  bool ok() const { return read != nullptr; }
  std::unique_ptr<Descriptor> read;
  std::unique_ptr<Descriptor> write;
};

// Everything that can still be read from `fd` until its end.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

bool StraceWorks() {
  Descriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  return access(kStrace, X_OK) == 0 &&
         RunWithOutput({kStrace, "-o", "/dev/null", "/bin/true"}, null.get()).exitStatus == 0;
}

// strace, its options and `options`, then the built binary with `args`. The leak checker of a
// sanitizer build cannot run under a tracer, so the traced run goes without it.
std::vector<std::string> TracedFennrick(const std::vector<std::string>& options,
                                        const std::vector<std::string>& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan == nullptr ? "" : std::string(asan) + ":";
  std::vector<std::string> command = {kStrace, "-E", "ASAN_OPTIONS=" + asanOptions +
                                                         "detect_leaks=0"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(FENNRICK_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

#define SKIP_UNLESS_STRACE_WORKS()                                                         \
  if (!StraceWorks()) GTEST_SKIP() << kStrace << " is missing or may not trace (ptrace refused)"

// A game of enough files that its listing fills a pipe's buffer several times over, generated
// once per test; `game.cfg` selects every file, and the runtime configuration file is made.
class StandardOutputTest : public GenerateTest {
 protected:
  static constexpr int kFileCount = 3000;

  void SetUp() override {
    GenerateTest::SetUp();
    if (IsSkipped()) return;
    for (int i = 0; i < kFileCount; ++i) {
      // Names of many lengths, so that line ends fall anywhere in a write.
      Write("d" + std::to_string(i % 3) + "/" + std::string(static_cast<size_t>(i % 29), 'f') +
                std::to_string(i) + ".dat",
            std::to_string(i));
    }
    WriteConfig(ConfigText("include_paths = [ \"d0\", \"d1\", \"d2\" ];"));
    const RunResult generated = RunWithEmptyStderr(Args());
    ASSERT_EQ(generated.exitStatus, 0) << generated.out;
    catalogue_ = Folder() + "base.bin";
    const RunResult listed = RunWithEmptyStderr({"list", catalogue_});
    ASSERT_EQ(listed.exitStatus, 0) << listed.out;
    listing_ = listed.out;
  }

  std::vector<std::string> VerifyArgs() const {
    return {"-productid", kTestProductId, "verify", game_};
  }

  std::string catalogue_;
  std::string listing_;  // the whole standard output of list of catalogue_
};

// One write to descriptor 1 as strace shows it.
struct TracedWrite {
  std::string shown;  // the bytes in strace's escaped form
  size_t size = 0;
  long result = 0;
};

// The writes to descriptor 1 in a trace of strace's form 'write(1, "<bytes>", <size>) = <result>'.
// Parsed by hand: a pattern match over a line of many kilobytes would exhaust the stack.
std::vector<TracedWrite> WritesToStandardOutput(const std::string& trace) {
  std::vector<TracedWrite> writes;
  std::istringstream lines(trace);
  const std::string start = "write(1, \"";
  for (std::string text; std::getline(lines, text);) {
    if (text.rfind(start, 0) != 0) continue;
    const size_t close = text.rfind("\", ");
    const size_t equals = text.rfind(") = ");
    if (close == std::string::npos || equals == std::string::npos || equals < close) continue;
    TracedWrite write;
    write.shown = text.substr(start.size(), close - start.size());
    write.size = std::stoul(text.substr(close + 3, equals - close - 3));
    write.result = std::stol(text.substr(equals + 4));
    writes.push_back(write);
  }
  return writes;
}

// Whether list's standard output is a pipe or a file, every write ends at a line end, none holds
// more than a pipe takes whole, and they are far fewer than the lines.
TEST_F(StandardOutputTest, ListWritesWholeLinesToAPipeAndToAFile) {
  SKIP_UNLESS_STRACE_WORKS();
  for (const bool toPipe : {true, false}) {
    SCOPED_TRACE(toPipe ? "a pipe" : "a file");
    ScopedTempDir scratch("fennrick-trace");
    const std::string tracePath = scratch.Join("trace");
    const std::vector<std::string> command = TracedFennrick(
        {"-o", tracePath, "-e", "trace=write", "-e", "signal=none", "-s", "70000"},
        {"list", catalogue_});
    std::string out;
    OutputRun run;
    if (toPipe) {
      Pipe pipe;
      ASSERT_TRUE(pipe.ok());
      std::thread reader([&] { out = ReadToEnd(pipe.read->get()); });
      run = RunWithOutput(command, pipe.write->get());
      pipe.write->Close();  // the reader meets the end once the run's copy is gone too
      reader.join();
    } else {
      const std::string outPath = scratch.Join("out");
      Descriptor file(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_GE(file.get(), 0);
      run = RunWithOutput(command, file.get());
      out = ReadTestFile(outPath);
    }
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(out, listing_);

    const std::vector<TracedWrite> writes = WritesToStandardOutput(ReadTestFile(tracePath));
    ASSERT_FALSE(writes.empty());
    size_t total = 0;
    for (const TracedWrite& write : writes) {
      EXPECT_TRUE(EndsWith(write.shown, "\\n")) << write.shown.substr(0, 200);
      EXPECT_LE(write.size, kLogBatchWriteSize);
      EXPECT_EQ(write.result, static_cast<long>(write.size));
      total += write.size;
    }
    EXPECT_EQ(total, listing_.size());
    EXPECT_LT(writes.size(), static_cast<size_t>(kFileCount / 20));
  }
}

// /proc/<pid>/syscall of a live process: the number of the call it is blocked in, first, or
// "running"; empty where the system refuses to show it.
std::string BlockingCall(pid_t pid) {
  return ReadTestFile("/proc/" + std::to_string(pid) + "/syscall");
}

// A list whose pipe nobody reads blocks once the pipe is full; killed then, it leaves the start
// of its output up to a line end, never a line cut short.
TEST_F(StandardOutputTest, AListKilledWhileItsPipeIsFullLeavesWholeLines) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  const int capacity = fcntl(pipe.read->get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(listing_.size(), static_cast<size_t>(capacity) + 4 * kLogBatchWriteSize);
  ScopedTempDir scratch("fennrick-killed");
  const pid_t pid = StartWithOutput(Fennrick({"list", catalogue_}), pipe.write->get(),
                                    scratch.Join("stderr"), false);
  ASSERT_GT(pid, 0);
  pipe.write->Close();

  // The only writes of list go to the pipe, so a write that blocks waits for room in it. The
  // deadline only keeps a broken run from hanging the suite.
  bool blocked = false;
  bool shown = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!blocked && shown && std::chrono::steady_clock::now() < deadline) {
    const std::string call = BlockingCall(pid);
    shown = !call.empty();
    int queued = 0;
    blocked = call.rfind(std::to_string(SYS_write) + " ", 0) == 0 &&
              ioctl(pipe.read->get(), FIONREAD, &queued) == 0 && queued > capacity / 2;
    if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (!shown) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here (ptrace refused)";
  ASSERT_TRUE(blocked) << "the run never blocked on its full pipe";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const std::string out = ReadToEnd(pipe.read->get());
  ASSERT_FALSE(out.empty());
  EXPECT_LT(out.size(), listing_.size());
  EXPECT_EQ(listing_.compare(0, out.size(), out), 0) << "not the start of the listing";
  EXPECT_EQ(out.back(), '\n') << out.substr(out.size() > 200 ? out.size() - 200 : 0);
  EXPECT_EQ(ReadTestFile(scratch.Join("stderr")), "");
}

enum class Output {
  kFull,        // /dev/full: every write fails with ENOSPC
  kClosedPipe,  // a pipe whose read end is closed, with SIGPIPE ignored: EPIPE
};

// A run that would end with 0 but whose standard output was lost ends with 3 and writes nothing
// to standard error; a run that fails keeps its own code. Each command is run once with a file
// as its output, which gives the code it has of its own.
TEST_F(StandardOutputTest, ALostOutputTurnsSuccessInto3AndKeepsAFailure) {
  const std::string damaged = Game("d1/f1.dat");  // file 1, holding "1"
  const std::string empty = root_path_ + "/empty";
  ASSERT_TRUE(WriteTestFile(empty, ""));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Output output;
    int ownStatus;
    int lostStatus;
  };
  const Row rows[] = {
      {"list, full device", {"list", catalogue_}, Output::kFull, 0, 3},
      {"list, closed pipe", {"list", catalogue_}, Output::kClosedPipe, 0, 3},
      {"verify, full device", VerifyArgs(), Output::kFull, 0, 3},
      {"verify, closed pipe", VerifyArgs(), Output::kClosedPipe, 0, 3},
      {"generate, full device", Args(), Output::kFull, 0, 3},
      {"generate, closed pipe", Args(), Output::kClosedPipe, 0, 3},
      {"help, full device", {"--help"}, Output::kFull, 0, 3},
      {"version, closed pipe", {"--version"}, Output::kClosedPipe, 0, 3},
      {"usage error keeps 1", {}, Output::kFull, 1, 1},
      {"list of an empty file keeps 8", {"list", empty}, Output::kFull, 8, 8},
      {"verify of a changed file keeps 26", VerifyArgs(), Output::kClosedPipe, 26, 26},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteTestFile(damaged, row.ownStatus == 26 ? "2" : "1"));
    const RunResult own = RunWithEmptyStderr(row.args);
    EXPECT_EQ(own.exitStatus, row.ownStatus) << own.out;

    OutputRun lost;
    if (row.output == Output::kFull) {
      Descriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
      ASSERT_GE(full.get(), 0);
      lost = RunWithOutput(Fennrick(row.args), full.get());
    } else {
      Pipe pipe;
      ASSERT_TRUE(pipe.ok());
      pipe.read->Close();
      lost = RunWithOutput(Fennrick(row.args), pipe.write->get(), true);
    }
    EXPECT_EQ(lost.exitStatus, row.lostStatus);
    EXPECT_EQ(lost.err, "");
  }
}

// Generate whose log is lost still writes the catalogue, the certificate and the runtime
// configuration file in full: verify and list of them pass.
TEST_F(StandardOutputTest, GenerateWritesItsOutputsInFullWhenItsLogIsLost) {
  for (const char* output : {"base.bin", "base.cer", "runtime.conf"}) {
    ASSERT_TRUE(std::filesystem::remove(Folder() + output)) << output;
  }
  Descriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  const OutputRun lost = RunWithOutput(Fennrick(Args()), full.get());
  EXPECT_EQ(lost.exitStatus, 3);
  EXPECT_EQ(lost.err, "");

  ExpectVerified(game_, kFileCount);
  const RunResult listed = RunWithEmptyStderr({"list", catalogue_});
  EXPECT_EQ(listed.out, listing_);
  const RunResult settings = RunWithEmptyStderr({"list", Folder() + "runtime.conf"});
  EXPECT_EQ(settings.exitStatus, 0) << settings.out;
  EXPECT_TRUE(Contains(settings.out, "CrashHandler")) << settings.out;
}

// Started without standard input, output and error, generate opens none of its files under one
// of the numbers 0 to 2: a catalogue or runtime configuration file opened as descriptor 1 would
// receive the log's writes. The outputs are whole, and the run ends with 3, its log lost.
TEST_F(StandardOutputTest, NoFileTakesTheNumberOfAMissingStandardDescriptor) {
  SKIP_UNLESS_STRACE_WORKS();
  for (const char* output : {"base.bin", "base.cer", "runtime.conf"}) {
    ASSERT_TRUE(std::filesystem::remove(Folder() + output)) << output;
  }
  ScopedTempDir scratch("fennrick-closed");
  const std::string tracePath = scratch.Join("trace");
  // The shell closes the three descriptors and becomes the binary, which strace follows.
  const std::vector<std::string> command = TracedFennrick(
      {"-f", "-o", tracePath, "-e", "trace=openat", "-e", "signal=none", "/bin/sh", "-c",
       "exec \"$0\" \"$@\" <&- >&- 2>&-"},
      Args());
  Descriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const OutputRun run = RunWithOutput(command, null.get());
  EXPECT_EQ(run.exitStatus, 3);

  std::istringstream trace(ReadTestFile(tracePath));
  size_t opened = 0;
  for (std::string line; std::getline(trace, line);) {
    const size_t equals = line.rfind(") = ");
    // The run's own files: the inputs by their full paths, the game's files from the game
    // directory by "./" paths; the loader's libraries are opened and closed before main.
    const bool ownFile = line.find("\"" + root_path_) != std::string::npos ||
                         line.find("\"./") != std::string::npos;
    if (line.find("openat(") == std::string::npos || !ownFile || equals == std::string::npos) {
      continue;
    }
    const long descriptor = std::stol(line.substr(equals + 4));
    if (descriptor < 0) continue;
    ++opened;
    EXPECT_GT(descriptor, 2) << line;
  }
  EXPECT_GT(opened, static_cast<size_t>(kFileCount));
  ExpectVerified(game_, kFileCount);
}

// `text` cut after each line end; each line keeps its end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// One write that fails (a disk that fills and has room again) loses only its own bytes: the
// lines after it are written, and the run ends with 3. The third write to standard output is a
// logged line (the second argument), the seventh one of the listing's batched writes.
TEST_F(StandardOutputTest, OneFailedWriteLosesOnlyItsOwnLines) {
  SKIP_UNLESS_STRACE_WORKS();
  // The place of each write to standard output among all write calls of the run, which a
  // sanitizer build makes to other descriptors too.
  ScopedTempDir scratch("fennrick-inject");
  const std::string tracePath = scratch.Join("trace");
  Descriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(RunWithOutput(TracedFennrick({"-o", tracePath, "-e", "trace=write"},
                                         {"list", catalogue_}),
                          null.get())
                .exitStatus,
            0);
  std::vector<size_t> places;
  std::istringstream traced(ReadTestFile(tracePath));
  size_t calls = 0;
  for (std::string line; std::getline(traced, line);) {
    if (line.rfind("write(", 0) != 0) continue;
    ++calls;
    if (line.rfind("write(1, ", 0) == 0) places.push_back(calls);
  }
  ASSERT_GE(places.size(), 7u);

  for (const size_t failing : {size_t{3}, size_t{7}}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " to standard output");
    const std::string outPath = scratch.Join("out");
    Descriptor file(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0);
    const OutputRun run = RunWithOutput(
        TracedFennrick({"-o", "/dev/null", "-e", "trace=write", "-e",
                        "inject=write:error=ENOSPC:when=" + std::to_string(places[failing - 1])},
                       {"list", catalogue_}),
        file.get());
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.err, "");

    // The output is the whole listing with one run of whole lines missing, no more than a write.
    const std::vector<std::string> out = Lines(ReadTestFile(outPath));
    const std::vector<std::string> all = Lines(listing_);
    ASSERT_LT(out.size(), all.size());
    size_t first = 0;
    while (first < out.size() && out[first] == all[first]) ++first;
    const size_t missing = all.size() - out.size();
    EXPECT_TRUE(std::equal(out.begin() + static_cast<long>(first), out.end(),
                           all.begin() + static_cast<long>(first + missing)));
    size_t missingBytes = 0;
    for (size_t i = first; i < first + missing; ++i) missingBytes += all[i].size();
    EXPECT_LE(missingBytes, kLogBatchWriteSize);
    if (failing == 3) {
      EXPECT_EQ(missing, 1u);
      EXPECT_EQ(all[first], "[Info]     arg[1]: list\n");
    }
  }
}

}  // namespace
}  // namespace fennrick::testing
