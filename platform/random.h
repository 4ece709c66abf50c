// The process-wide non-cryptographic random generator (Jenkins' small 32-bit generator, seeded
// from the real-time clock on first use) with range, byte and identifier helpers. Not for keys,
// salts or anything an attacker must not predict: processes started in the same millisecond
// draw the same sequence.
#ifndef FENNRICK_PLATFORM_RANDOM_H_
#define FENNRICK_PLATFORM_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennrick {

// Generator state. The process-wide one starts as SeedRandomState(ClockSeed(), ClockSeed(),
// ClockSeed()), read in that order, on the first draw.
struct RandomState {
  uint32_t a = 0xF1EA5EED;
  uint32_t b = 0;
  uint32_t c = 0;
  uint32_t d = 0;
};

// a = 0xF1EA5EED and b, c, d the low 32 bits of the three seeds; no warm-up rounds.
RandomState SeedRandomState(uint64_t seedB, uint64_t seedC, uint64_t seedD);

// Six fields taken in this order from six draws, keeping the low 32 or 16 bits of each.
struct RandomUuid {
  uint32_t timeLow;
  uint16_t timeMid;
  uint16_t timeHigh;
  uint16_t clockSequence;
  uint32_t nodeHigh;
  uint16_t nodeLow;
};

// Each operation has a form on the process-wide generator and one on a caller's state.

// One step: new c in the high 32 bits, new d in the low 32 bits.
uint64_t Random64();
uint64_t Random64(RandomState& state);

// low when low == high, high when high < low, else a value in [low, high) (one draw, taken
// modulo high - low, so slightly biased for ranges that do not divide 2^64).
uint64_t RandomInRange(uint64_t low, uint64_t high);
uint64_t RandomInRange(uint64_t low, uint64_t high, RandomState& state);

// count bytes, eight per draw, least significant byte first; a last part of 1 to 7 bytes takes
// the low bytes of one more draw. A count of 0 draws nothing.
std::vector<uint8_t> RandomBytes(size_t count);
std::vector<uint8_t> RandomBytes(size_t count, RandomState& state);

// Fills out from six draws. The function shares the record's name, so the record is written
// `struct RandomUuid` where both are in scope.
void RandomUuid(struct RandomUuid& out);
void RandomUuid(struct RandomUuid& out, RandomState& state);

// Writes a fresh identifier as 36 lower-case hexadecimal digits and hyphens in the 8-4-4-4-12
// layout, with its zero. No version or variant bits are set. REQUIRES: buffer holds 37 characters.
void FormatRandomUuid(char* buffer);
void FormatRandomUuid(wchar_t* buffer);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_RANDOM_H_
