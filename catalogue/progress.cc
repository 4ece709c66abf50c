#include "catalogue/progress.h"

#include <chrono>
#include <iostream>

#include "platform/standard_output.h"

namespace fennrick {

namespace {

constexpr uint64_t kDotIntervalNanoseconds = 500000000;

uint64_t MonotonicNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

bool ProgressDotTimer::DotDue(uint64_t nowNanoseconds) {
  if (!started) {
    started = true;
    lastDotNanoseconds = nowNanoseconds;
    return false;
  }
  // The order test guards the unsigned subtraction: a reading before the last dot would otherwise
  // wrap to a huge difference and count as due.
  if (nowNanoseconds < lastDotNanoseconds ||
      nowNanoseconds - lastDotNanoseconds <= kDotIntervalNanoseconds) {
    return false;
  }
  lastDotNanoseconds = nowNanoseconds;
  return true;
}

void PrintProgress(bool endLine) {
  // Shared by hashing and verification for the whole run.
  static ProgressDotTimer timer;
  const bool dot = timer.DotDue(MonotonicNanoseconds());
  if (dot) std::cout.put('.');
  if (endLine) std::cout.put('\n');
  if (dot || endLine) std::cout.flush();
  CheckStandardOutput();
}

}  // namespace fennrick
