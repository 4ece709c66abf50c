#include "catalogue/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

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

class CaptureStdout {
 public:
  CaptureStdout() : saved(std::cout.rdbuf(captured.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(saved); }
  std::string Take() {
    std::string text = captured.str();
    captured.str("");
    return text;
  }

 private:
  std::ostringstream captured;
  std::streambuf* saved;
};

TEST(PrintProgressTest, WritesDotsWhenDueAndLineEndWhenAsked) {
  CaptureStdout capture;
  PrintProgress(false);  // Starts the process-wide timer if no earlier call did.
  capture.Take();
  PrintProgress(false);
  EXPECT_EQ(capture.Take(), "") << "no dot right after the last call";
  std::this_thread::sleep_for(std::chrono::milliseconds(520));
  PrintProgress(false);
  EXPECT_EQ(capture.Take(), ".");
  PrintProgress(true);
  EXPECT_EQ(capture.Take(), "\n");
}

}  // namespace
}  // namespace fennrick
