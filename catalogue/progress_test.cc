#include "catalogue/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/flush_counting_buffer.h"

namespace fennrick {
namespace {

TEST(ProgressDotTimerTest, AtMostOneDotPerHalfSecond) {
  struct Step {
    const char* name;
    uint64_t now;
    bool due;
  };
  const uint64_t start = 1000;
  const Step steps[] = {
      {"first call only starts the timer", start, false},
      {"exactly 500 ms later", start + 500000000, false},
      {"just over 500 ms later", start + 500000001, true},
      {"measured from the last dot", start + 900000000, false},
      {"over 500 ms after the last dot", start + 1000000002, true},
      {"a clock reading before the last dot", start, false},
  };
  ProgressDotTimer timer;
  for (const Step& step : steps) {
    EXPECT_EQ(timer.DotDue(step.now), step.due) << step.name;
  }
}

// Every dot and line end is flushed at once, so that a run killed while hashing a large file
// shows how far it got.
TEST(PrintProgressTest, WritesDotsWhenDueAndLineEndWhenAskedFlushingEach) {
  testing::CapturedStdout capture;
  PrintProgress(false);  // Starts the process-wide timer if no earlier call did.
  capture.Take();
  PrintProgress(false);
  testing::FlushCountingBuffer::Taken taken = capture.Take();
  EXPECT_EQ(taken.text, "") << "no dot right after the last call";
  EXPECT_FALSE(taken.flushed);
  std::this_thread::sleep_for(std::chrono::milliseconds(520));
  PrintProgress(false);
  taken = capture.Take();
  EXPECT_EQ(taken.text, ".");
  EXPECT_TRUE(taken.flushed);
  PrintProgress(true);
  taken = capture.Take();
  EXPECT_EQ(taken.text, "\n");
  EXPECT_TRUE(taken.flushed);
}

}  // namespace
}  // namespace fennrick
