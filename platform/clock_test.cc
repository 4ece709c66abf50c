/*
 * Checks the seed formula on fixed times and the clock-reading functions against independent
 * readings taken around the same moment. Since time moves on between two readings, those tests
 * accept a range or a few seconds of difference instead of equality. Text is checked for its shape
 * before numbers are parsed from it.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace fennrick {
namespace {

TEST(ClockSeedTest, FormulaOnFixedTimes) {
  struct Case {
    const char* name;
    int64_t seconds;
    int64_t nanoseconds;
    uint64_t expected;  // computed independently from the formula
  };
  // In the last row ms is 2^62 - 904. As 214013 is 1 modulo 4, the product wraps to 2^62 -
  // 193467752; adding 2531011 and shifting gives 2^46 - 2914, which is 0x3ffffffff49e.
  const Case cases[] = {
      {"epoch", 0, 0, 2531011 >> 16},
      {"sub-millisecond nanoseconds are dropped", 0, 999999, 2531011 >> 16},
      {"a 2023 time", 1700000000, 123456789, 0x50c8e45b9a8},
      {"product wraps modulo 2^64", 4611686018427387, 0, 0x3ffffffff49e},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ClockSeedFromTime(c.seconds, c.nanoseconds)) << c.name;
  }
}

// The real-time clock's reading as the seed sees it.
uint64_t SeedNow() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ClockSeedFromTime(ms / 1000, (ms % 1000) * 1000000);
}

TEST(ClockSeedTest, FollowsTheRealTimeClock) {
  // Bracketing works because a later millisecond gives a larger seed, by 3 or 4, as long as the
  // product does not wrap, which present-day times are far from doing.
  const uint64_t low = SeedNow();
  const uint64_t seed = ClockSeed();
  const uint64_t high = SeedNow();
  EXPECT_GE(seed, low);
  EXPECT_LE(seed, high);
}

TEST(MonotonicMillisecondsTest, NeverGoesBackAndCountsMilliseconds) {
  const int64_t start = MonotonicMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t end = MonotonicMilliseconds();
  EXPECT_GE(end - start, 20);
  // The upper bound catches a wrong unit: 20 milliseconds counted in microseconds would already be
  // 20000.
  EXPECT_LT(end - start, 10000);
}

// True when text has the shape given, 'D' standing for any digit and all else literal.
bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast is needed because isdigit is undefined for negative char values.
    if (shape[i] == 'D' ? !isdigit(static_cast<unsigned char>(text[i])) : shape[i] != text[i]) {
      return false;
    }
  }
  return true;
}

// Seconds since midnight UTC of an "hh:mm:ss" text at position offset.
int SecondsOfDay(const std::string& text, size_t offset) {
  return std::stoi(text.substr(offset, 2)) * 3600 + std::stoi(text.substr(offset + 3, 2)) * 60 +
         std::stoi(text.substr(offset + 6, 2));
}

TEST(UtcTimeTextTest, FormsAndCurrentTime) {
  const time_t now = time(nullptr);
  struct tm expected {};
  gmtime_r(&now, &expected);
  const int expectedSeconds = expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec;

  const std::string timeOfDay = UtcTimeOfDay();
  ASSERT_TRUE(HasShape(timeOfDay, "DD:DD:DD")) << timeOfDay;
  // Across midnight the difference wraps; allow a few seconds either way.
  const int delta = (SecondsOfDay(timeOfDay, 0) - expectedSeconds + 86400) % 86400;
  // If the clock passes from 23:59:59 to 00:00:01, delta is 1 - 86399 + 86400 = 2.
  EXPECT_TRUE(delta <= 5 || delta >= 86400 - 5) << timeOfDay;

  const std::wstring wide = WideUtcTimeOfDay();
  EXPECT_TRUE(HasShape(std::string(wide.begin(), wide.end()), "DD:DD:DD"));

  const std::string timestamp = UtcTimestamp();
  ASSERT_TRUE(HasShape(timestamp, "DDDD-DD-DD DD:DD:DDZ")) << timestamp;
  EXPECT_EQ(expected.tm_year + 1900, std::stoi(timestamp.substr(0, 4)));
  EXPECT_EQ(expected.tm_mon + 1, std::stoi(timestamp.substr(5, 2)));
}

}  // namespace
}  // namespace fennrick
