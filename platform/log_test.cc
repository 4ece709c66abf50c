#include "platform/log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flush_counting_buffer.h"

namespace fennrick {
namespace {

// Read during static initialisation, before any test can change it; gLogVerbosity itself is
// constant-initialised, so this sees its initial value whatever order the tests run in.
const uint32_t kInitialVerbosity = gLogVerbosity;

// Captures standard output and restores the verbosity after each test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedVerbosity_ = gLogVerbosity;
    savedOut_ = std::cout.rdbuf(out_.rdbuf());
    savedErr_ = std::cerr.rdbuf(err_.rdbuf());
  }
  void TearDown() override {
    std::cout.rdbuf(savedOut_);
    std::cerr.rdbuf(savedErr_);
    gLogVerbosity = savedVerbosity_;
  }
  // Returns what was written since the last call.
  std::string Take() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  std::ostringstream out_;
  std::ostringstream err_;
  uint32_t savedVerbosity_ = 0;
  std::streambuf* savedOut_ = nullptr;
  std::streambuf* savedErr_ = nullptr;
};

TEST_F(LogTest, DefaultVerbosityIsThree) { EXPECT_EQ(kInitialVerbosity, 3u); }

TEST_F(LogTest, LevelsAreFilteredAndTagged) {
  struct Row {
    const char* name;
    uint32_t verbosity;
    uint32_t level;
    std::string expected;
  };
  const Row rows[] = {
      {"error", 3, 1, "[Err!] m\n"},
      {"warning", 3, 2, "[Warn] m\n"},
      {"information", 3, 3, "[Info] m\n"},
      {"level 4 hidden by default", 3, 4, ""},
      {"level 5 hidden by default", 3, 5, ""},
      {"level 4 shown after -v", 4, 4, "[Verb] m\n"},
      {"level 5 hidden after -v", 4, 5, ""},
      {"level 5 tag", 5, 5, "[Verb] m\n"},
      {"level 0 at default", 3, 0, "[<invalid>] m\n"},
      {"level 0 at verbosity 0", 0, 0, "[<invalid>] m\n"},
      {"level 1 above verbosity 0", 0, 1, ""},
      {"level 6 at 3", 3, 6, ""},
      {"level 6 at 4", 4, 6, ""},
      {"level 6 shown when verbosity allows", 6, 6, "[<invalid>] m\n"},
      {"largest level, unsigned compare", 3, UINT32_MAX, ""},
      {"largest level at largest verbosity", UINT32_MAX, UINT32_MAX, "[<invalid>] m\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gLogVerbosity = row.verbosity;
    Log(row.level, "m\n");
    EXPECT_EQ(Take(), row.expected);
  }
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LogTest, FormatsArgumentsAndAddsNoLineEnd) {
  Log(3, "Hashing %s...", "./data/a.pak");
  Log(3, "%i of %u: %s\n", -2, 7u, "done");
  EXPECT_EQ(Take(), "[Info] Hashing ./data/a.pak...[Info] -2 of 7: done\n");
}

TEST_F(LogTest, EmptyOrFailedFormatWritesNothing) {
  Log(1, "%s", "");
  Log(1, "%.0s", "hidden");
  // In the "C" locale a non-ASCII wide character cannot be converted: the formatter fails.
  Log(1, "before %ls after\n", L"caf\u00e9");
  EXPECT_EQ(Take(), "");
}

TEST_F(LogTest, ZeroCharacterEndsTheText) {
  Log(3, "%cignored %s\n", 0, "too");
  EXPECT_EQ(Take(), "[Info] ");
  Log(3, "ab%ccd\n", 0);
  EXPECT_EQ(Take(), "[Info] ab");
}

TEST_F(LogTest, BackslashesBecomeSlashesInFormatAndArguments) {
  Log(2, "dir\\%s\\\n", "sub\\name.bin");
  EXPECT_EQ(Take(), "[Warn] dir/sub/name.bin/\n");
}

TEST_F(LogTest, TextIsCutAfter4095Bytes) {
  struct Row {
    const char* name;
    size_t length;
    std::string expectedText;
  };
  const std::string a4094(4094, 'a');
  const Row rows[] = {
      {"4095 bytes written whole", 4095, std::string(4095, 'a')},
      {"4096 bytes cut", 4096, std::string(4095, 'a')},
      {"far longer text cut", 10000, std::string(4095, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Log(3, "%s", std::string(row.length, 'a').c_str());
    EXPECT_EQ(Take(), "[Info] " + row.expectedText);
  }
  // A line end that lies within the first 4095 bytes survives; one beyond them is cut away.
  Log(3, "%s\n", a4094.c_str());
  EXPECT_EQ(Take(), "[Info] " + a4094 + "\n");
  Log(3, "%s\n", (a4094 + "b").c_str());
  EXPECT_EQ(Take(), "[Info] " + a4094 + "b");
}

TEST_F(LogTest, CutMayFallInsideAMultiByteCharacter) {
  // 4094 ASCII bytes followed by a two-byte character: only its first byte fits.
  Log(3, "%s\xc3\xa9", std::string(4094, 'x').c_str());
  EXPECT_EQ(Take(), "[Info] " + std::string(4094, 'x') + "\xc3");
}

// Redirected standard output is fully buffered; a message that ends a line must reach the file at
// once, so that a run killed later still shows it.
TEST_F(LogTest, MessagesWithALineEndAreFlushed) {
  struct Row {
    const char* name;
    uint32_t level;
    const char* text;
    std::string expected;
    bool flushed;
  };
  const Row rows[] = {
      {"a line", 3, "done\n", "[Info] done\n", true},
      {"a line end inside the text", 1, "two\nlines", "[Err!] two\nlines", true},
      {"no line end: the progress dots follow", 3, "Hashing ./a.pak...",
       "[Info] Hashing ./a.pak...", false},
      {"above the verbosity", 4, "hidden\n", "", false},
  };
  testing::CapturedStdout out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Log(row.level, "%s", row.text);
    const testing::FlushCountingBuffer::Taken taken = out.Take();
    EXPECT_EQ(taken.text, row.expected);
    EXPECT_EQ(taken.flushed, row.flushed);
  }
  // Only the written text counts: the line end after a zero byte is never written.
  Log(3, "ab%ccd\n", 0);
  const testing::FlushCountingBuffer::Taken cut = out.Take();
  EXPECT_EQ(cut.text, "[Info] ab");
  EXPECT_FALSE(cut.flushed);
}

// Logs messages that use every rule of the logger: every tag, a level above the verbosity, an
// empty message, a zero byte, backslashes, the cut at 4095 bytes, a text without a line end.
void LogEveryRule() {
  for (uint32_t level = 0; level <= 6; ++level) Log(level, "level %u\n", level);
  Log(1, "%s", "");
  Log(3, "ab%ccd\n", 0);
  Log(2, "dir\\%s\n", "sub\\name.bin");
  Log(3, "%s\n", std::string(5000, 'a').c_str());
  Log(3, "Hashing %s...", "./a.pak");
  Log(3, "done\n");
}

// Puts a socket that keeps message boundaries in place of descriptor 1 for the guard's life, so
// that each write(2) made to it can be taken back as it was made.
class CapturedWrites {
 public:
  CapturedWrites() {
    fflush(stdout);  // what the test runner has written stays its own
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return;
    reader_ = pair[0];
    saved_ = dup(STDOUT_FILENO);
    ok_ = saved_ >= 0 && dup2(pair[1], STDOUT_FILENO) == STDOUT_FILENO;
    close(pair[1]);
  }
  ~CapturedWrites() {
    fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
    if (reader_ >= 0) close(reader_);
  }
  CapturedWrites(const CapturedWrites&) = delete;
  CapturedWrites& operator=(const CapturedWrites&) = delete;

  bool ok() const { return ok_; }
  // The writes made since the last call, in order.
  std::vector<std::string> Take() {
    std::vector<std::string> writes;
    std::vector<char> buffer(1 << 17);
    for (;;) {
      const ssize_t got = recv(reader_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) break;
      writes.emplace_back(buffer.data(), static_cast<size_t>(got));
    }
    return writes;
  }

 private:
  int reader_ = -1;
  int saved_ = -1;
  bool ok_ = false;
};

std::string Joined(const std::vector<std::string>& writes) {
  std::string text;
  for (const std::string& write : writes) text += write;
  return text;
}

// A batch changes when and how the bytes go out, never which: its whole output is what the same
// messages write without it, and none of it passes through std::cout. A batch opened inside it
// joins it.
TEST_F(LogTest, BatchWritesTheSameBytesStraightToTheDescriptor) {
  testing::CapturedStdout out;
  LogEveryRule();
  const testing::FlushCountingBuffer::Taken alone = out.Take();
  ASSERT_TRUE(alone.flushed);
  // Checked once the capture has ended: a failure reported during it would be captured too.
  bool captured = false;
  std::string throughCout;
  std::string batched;
  testing::FlushCountingBuffer::Taken after;
  std::vector<std::string> writesAfter;
  {
    CapturedWrites writes;
    captured = writes.ok();
    {
      LogBatch batch;
      LogEveryRule();
      {
        LogBatch inner;
        Log(3, "inner\n");
      }
      throughCout = out.Take().text;
    }
    throughCout += out.Take().text;
    batched = Joined(writes.Take());
    // Once the batch has ended, messages go through std::cout and are flushed one by one again.
    Log(3, "after\n");
    after = out.Take();
    writesAfter = writes.Take();
  }
  ASSERT_TRUE(captured);
  EXPECT_EQ(throughCout, "");
  EXPECT_EQ(batched, alone.text + "[Info] inner\n");
  EXPECT_EQ(after.text, "[Info] after\n");
  EXPECT_TRUE(after.flushed);
  EXPECT_TRUE(writesAfter.empty());
}

// Each write of a batch ends at a line end and holds at most kLogBatchWriteSize bytes, so that a
// pipe takes it whole; only a line longer than that goes out alone in a longer write, and only
// the last write of a batch whose last message has no line end ends inside a line. Each write
// is as full as whole lines allow: the next line would not have fitted.
TEST_F(LogTest, BatchWritesWholeLinesOfAtMostOnePipeWrite) {
  std::vector<std::string> shortLines;
  for (int i = 0; i < 1500; ++i) {
    shortLines.push_back("d" + std::to_string(i % 7) + "/" + std::string(i % 53, 'n') +
                         std::to_string(i) + "\n");
  }
  const std::vector<std::string> few(shortLines.begin(), shortLines.begin() + 60);
  struct Row {
    const char* name;
    std::vector<std::string> messages;
  };
  const auto around = [&few](std::vector<std::string> middle) {
    std::vector<std::string> messages = few;
    messages.insert(messages.end(), middle.begin(), middle.end());
    messages.insert(messages.end(), few.begin(), few.end());
    return messages;
  };
  std::vector<std::string> endsInsideALine = few;
  endsInsideALine.push_back("Hashing ./a.pak...");
  const Row rows[] = {
      {"many short lines", shortLines},
      {"one line longer than a write", around({std::string(4094, 'b') + "\n"})},
      {"a cut message continued by the next", around({std::string(5000, 'c'), "done\n"})},
      {"the last message has no line end", endsInsideALine},
      {"fewer bytes than one write", {"one\n", "two\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string expected;
    {
      testing::CapturedStdout out;
      for (const std::string& message : row.messages) Log(3, "%s", message.c_str());
      expected = out.Take().text;
    }
    bool captured = false;
    std::vector<std::string> writes;
    {
      CapturedWrites capture;
      captured = capture.ok();
      {
        LogBatch batch;
        for (const std::string& message : row.messages) Log(3, "%s", message.c_str());
      }
      writes = capture.Take();
    }
    ASSERT_TRUE(captured);
    ASSERT_EQ(Joined(writes), expected);
    size_t offset = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
      const std::string& write = writes[i];
      offset += write.size();
      const bool last = i + 1 == writes.size();
      if (!last || expected.back() == '\n') {
        EXPECT_EQ(write.back(), '\n') << "write " << i;
      }
      const bool oneLine = write.find('\n') == write.size() - 1;
      if (!oneLine) {
        EXPECT_LE(write.size(), kLogBatchWriteSize) << "write " << i;
      }
      if (!last) {
        const size_t nextLineEnd = expected.find('\n', offset);
        const size_t nextLine =
            (nextLineEnd == std::string::npos ? expected.size() : nextLineEnd + 1) - offset;
        EXPECT_GT(write.size() + nextLine, kLogBatchWriteSize) << "write " << i;
      }
    }
  }
}

}  // namespace
}  // namespace fennrick
