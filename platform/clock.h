// Clock readings: a seed from the real-time clock, milliseconds on the monotonic clock, and the
// current UTC time of day and timestamp as text.
#ifndef FENNRICK_PLATFORM_CLOCK_H_
#define FENNRICK_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>

namespace fennrick {

// ClockSeedFromTime of the real-time clock's current seconds and nanoseconds. Calls within the
// same millisecond give the same seed.
uint64_t ClockSeed();
// (ms * 214013 + 2531011) mod 2^64, shifted right by 16, where ms = seconds * 1000 +
// nanoseconds / 1000000.
uint64_t ClockSeedFromTime(int64_t seconds, int64_t nanoseconds);

// The monotonic clock in whole milliseconds (truncated); only differences are meaningful.
int64_t MonotonicMilliseconds();

// The current UTC time as "hh:mm:ss" ("00:00:00" when it cannot be formatted).
std::string UtcTimeOfDay();
std::wstring WideUtcTimeOfDay();
// The current UTC time as "YYYY-MM-DD hh:mm:ssZ" ("0000-00-00 00:00:00Z" when it cannot be
// formatted).
std::string UtcTimestamp();

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_CLOCK_H_
