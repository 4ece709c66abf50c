/*
 * Reads the system clocks and turns them into seeds, millisecond counts and UTC text. The text
 * functions share CurrentUtcTime and return a fixed text of the same shape when it or the
 * formatting fails, so callers get no separate error signal. ClockSeed only reads the clock and
 * leaves the arithmetic to ClockSeedFromTime, which can therefore be checked with fixed times.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <cwchar>

namespace fennrick {

namespace {

constexpr size_t kTimeTextSize = 128;

// The current time broken down as UTC; false when the clock or the conversion fails.
bool CurrentUtcTime(struct tm& broken) {
  const time_t now = time(nullptr);
  return now != static_cast<time_t>(-1) && gmtime_r(&now, &broken) != nullptr;
}

std::string FormatUtcNow(const char* format, const char* fallback) {
  struct tm broken {};
  char text[kTimeTextSize];
  // A result of 0 means the text did not fit and the buffer's contents are unspecified, so the
  // fallback must be returned instead.
  if (!CurrentUtcTime(broken) || strftime(text, sizeof text, format, &broken) == 0) {
    return fallback;
  }
  return text;
}

}  // namespace

uint64_t ClockSeedFromTime(int64_t seconds, int64_t nanoseconds) {
  // Seconds 1700000000 and nanoseconds 123456789 give 1700000000123; the remaining 456789
  // nanoseconds are dropped.
  const int64_t milliseconds = seconds * 1000 + nanoseconds / 1000000;
  // Unsigned arithmetic wraps modulo 2^64 without overflow.
  return (static_cast<uint64_t>(milliseconds) * 214013u + 2531011u) >> 16;
}

// The standard clocks read CLOCK_REALTIME (system_clock) and CLOCK_MONOTONIC (steady_clock).
uint64_t ClockSeed() {
  const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  return ClockSeedFromTime(nanoseconds / 1000000000, nanoseconds % 1000000000);
}

int64_t MonotonicMilliseconds() {
  const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
  return nanoseconds / 1000000;
}

std::string UtcTimeOfDay() { return FormatUtcNow("%H:%M:%S", "00:00:00"); }

std::wstring WideUtcTimeOfDay() {
  struct tm broken {};
  wchar_t text[kTimeTextSize];
  if (!CurrentUtcTime(broken) || wcsftime(text, kTimeTextSize, L"%H:%M:%S", &broken) == 0) {
    return L"00:00:00";
  }
  return text;
}

std::string UtcTimestamp() { return FormatUtcNow("%Y-%m-%d %H:%M:%SZ", "0000-00-00 00:00:00Z"); }

}  // namespace fennrick
