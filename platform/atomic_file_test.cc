#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scoped_temp_dir.h"
#include "tests/unnamed_file_blocker.h"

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

// Runs `body` in a forked child and gives its wait status; `body`'s result is the exit code.
template <typename Body>
int RunInChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Gives every signal its default action, whatever the test runner left them.
void ResetCleanupSignals() {
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    signal(signalNumber, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool HoldsTemporaryName(const std::string& folder) {
  for (const std::string& name : FolderContents(folder)) {
    if (name.rfind(".fennrick-", 0) == 0) return true;
  }
  return false;
}

// Exit codes of the children below.
constexpr int kNoFilter = 77;  // the seccomp filter could not be installed

TEST(AtomicFileTest, CreatesAndReplacesTheTargetWithNoNameUntilCommit) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("out.bin");

  EXPECT_EQ(WriteFileAtomically(path, "first", 5), AtomicWriteResult::kOk);
  EXPECT_EQ(testing::ReadTestFile(path), "first");

  AtomicFileWriter writer(path);
  ASSERT_EQ(writer.Open(), AtomicWriteResult::kOk);
  ASSERT_TRUE(writer.Write("sec", 3));
  ASSERT_TRUE(writer.Write("ond!", 4));
  // The data so far lives in an unnamed file: nothing in the folder shows it.
  EXPECT_EQ(testing::ReadTestFile(path), "first");
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});
  ASSERT_EQ(writer.Commit(), AtomicWriteResult::kOk);
  EXPECT_EQ(testing::ReadTestFile(path), "second!");
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});
}

// A target that can be neither created nor replaced is refused by Open, before any byte is
// written, so that callers report it as a file they could not open.
TEST(AtomicFileTest, TargetsThatCannotBeCreatedOrReplaced) {
  struct Row {
    const char* name;
    const char* target;    // below the test folder
    const char* existing;  // a file made below the test folder first, or ""
    const char* folder;    // a folder made below the test folder first, or ""
  };
  const Row rows[] = {
      {"the folder is missing", "missing/out.bin", "", ""},
      {"an empty directory at the target", "out.bin", "", "out.bin"},
      {"a directory with files at the target", "out.bin", "out.bin/inside", ""},
      {"a file where the folder should be", "plain/out.bin", "plain", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    if (*row.existing != '\0') {
      ASSERT_TRUE(testing::WriteTestFile(dir.Join(row.existing), "kept"));
    }
    if (*row.folder != '\0') {
      ASSERT_TRUE(std::filesystem::create_directory(dir.Join(row.folder)));
    }
    const std::vector<std::string> before = FolderContents(dir.path());

    AtomicFileWriter writer(dir.Join(row.target));
    EXPECT_EQ(writer.Open(), AtomicWriteResult::kCreateFailed);
    EXPECT_EQ(WriteFileAtomically(dir.Join(row.target), "x", 1), AtomicWriteResult::kCreateFailed);
    EXPECT_EQ(FolderContents(dir.path()), before);
    if (*row.existing != '\0') {
      EXPECT_EQ(testing::ReadTestFile(dir.Join(row.existing)), "kept");
    }
  }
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
    ASSERT_EQ(writer.Open(), AtomicWriteResult::kOk);
    {
      FileSizeLimit limit(100);
      ASSERT_TRUE(limit.active());
      EXPECT_FALSE(writer.Write(big.data(), big.size()));
    }
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_EQ(writer.Commit(), AtomicWriteResult::kWriteFailed);
  }
  {
    SCOPED_TRACE("abandoned without Commit");
    AtomicFileWriter writer(path);
    ASSERT_EQ(writer.Open(), AtomicWriteResult::kOk);
    ASSERT_TRUE(writer.Write("never", 5));
  }
  EXPECT_EQ(testing::ReadTestFile(path), "earlier");
  EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});
}

// Where O_TMPFILE is refused as a file system or kernel without it refuses it, a named
// temporary file takes its place; any other refusal means the folder cannot take a new file.
// The named file is removed when a signal whose default action ends the process arrives during
// the write, which still ends by that signal; a signal the process ignores stays ignored.
TEST(AtomicFileTest, NamedTemporaryFileWhereUnnamedFilesAreRefused) {
  struct Row {
    const char* name;
    int error;         // what the O_TMPFILE open fails with
    bool fallsBack;    // a named temporary file is used
    int signalNumber;  // raised during the write, or 0
    bool ignored;      // the signal is ignored, as SIGHUP under nohup
  };
  const Row rows[] = {
      {"file system without O_TMPFILE", EOPNOTSUPP, true, 0, false},
      {"kernel without O_TMPFILE", EISDIR, true, 0, false},
      {"flags refused", EINVAL, true, 0, false},
      {"folder not writable", EACCES, false, 0, false},
      {"SIGINT during the write", EOPNOTSUPP, true, SIGINT, false},
      {"SIGTERM during the write", EOPNOTSUPP, true, SIGTERM, false},
      {"SIGHUP during the write", EOPNOTSUPP, true, SIGHUP, false},
      {"SIGHUP ignored during the write", EOPNOTSUPP, true, SIGHUP, true},
      {"SIGQUIT during the write", EOPNOTSUPP, true, SIGQUIT, false},
      {"SIGUSR1 during the write", EOPNOTSUPP, true, SIGUSR1, false},
      {"SIGPIPE during the write", EOPNOTSUPP, true, SIGPIPE, false},
      {"a real-time signal during the write", EOPNOTSUPP, true, SIGRTMIN + 3, false},
      {"SIGPIPE ignored during the write", EOPNOTSUPP, true, SIGPIPE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.Join("out.bin");
    ASSERT_TRUE(testing::WriteTestFile(path, "earlier"));

    const int status = RunInChild([&] {
      ResetCleanupSignals();
      const rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (row.ignored) signal(row.signalNumber, SIG_IGN);
      if (!testing::RefuseUnnamedFiles(row.error)) return kNoFilter;
      AtomicFileWriter writer(path);
      const AtomicWriteResult opened = writer.Open();
      if (!row.fallsBack) return opened == AtomicWriteResult::kCreateFailed ? 0 : 1;
      if (opened != AtomicWriteResult::kOk) return 2;
      if (!HoldsTemporaryName(dir.path())) return 3;  // the data must be in a named file
      if (!writer.Write("replaced", 8)) return 4;
      if (row.signalNumber != 0) raise(row.signalNumber);
      return writer.Commit() == AtomicWriteResult::kOk ? 0 : 5;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoFilter) {
      GTEST_SKIP() << "seccomp filters are not available";
    }
    const bool ended = row.signalNumber != 0 && !row.ignored;
    if (ended) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), row.signalNumber);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(testing::ReadTestFile(path), row.fallsBack && !ended ? "replaced" : "earlier");
    EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"out.bin"});
  }
}

}  // namespace
}  // namespace fennrick
