/*
 * Produces pseudo-random numbers, bytes and identifiers from a state of four 32-bit words. The
 * draws all come from Random64, which advances the state it is given, so equal states give equal
 * sequences. The overloads without a state parameter share one state for the whole process, and
 * each of their calls moves it on for the others.
 */
#include "platform/random.h"

#include "platform/clock.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// 32 hexadecimal digits, 4 dashes and the terminator.
constexpr size_t kUuidTextSize = 37;

// k must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
uint32_t RotateLeft(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// Seeded once, on first use, through the run time's guarded static initialisation.
RandomState& ProcessRandomState() {
  static RandomState state = [] {
    const uint64_t seedB = ClockSeed();
    const uint64_t seedC = ClockSeed();
    const uint64_t seedD = ClockSeed();
    return SeedRandomState(seedB, seedC, seedD);
  }();
  return state;
}

}  // namespace

RandomState SeedRandomState(uint64_t seedB, uint64_t seedC, uint64_t seedD) {
  RandomState state;
  // Only the low 32 bits of each seed enter the state.
  state.b = static_cast<uint32_t>(seedB);
  state.c = static_cast<uint32_t>(seedC);
  state.d = static_cast<uint32_t>(seedD);
  return state;
}

uint64_t Random64(RandomState& s) {
  // The order matters: e, a, b and c are built from old words, d from the new a. Starting from a =
  // b = c = 0 and d = 1, the step gives a = 0, b = 1, c = 1, d = 0 and returns 2^32.
  const uint32_t e = s.a - RotateLeft(s.b, 27);
  s.a = s.b ^ RotateLeft(s.c, 17);
  s.b = s.c + s.d;
  s.c = s.d + e;
  s.d = e + s.a;
  return (static_cast<uint64_t>(s.c) << 32) | s.d;
}

uint64_t Random64() { return Random64(ProcessRandomState()); }

uint64_t RandomInRange(uint64_t low, uint64_t high, RandomState& state) {
  // Has to come before the modulo, which would otherwise divide by 0. Beyond these two returns
  // high is excluded: for 10 and 15 a draw of 12 gives 10 + 12 % 5 = 12.
  if (low == high) return low;
  if (high < low) return high;
  return low + Random64(state) % (high - low);
}

uint64_t RandomInRange(uint64_t low, uint64_t high) {
  return RandomInRange(low, high, ProcessRandomState());
}

std::vector<uint8_t> RandomBytes(size_t count, RandomState& state) {
  std::vector<uint8_t> bytes(count, 0);
  for (size_t filled = 0; filled < count;) {
    uint64_t draw = Random64(state);
    // Bytes are taken lowest first. For a count of 10 the second draw fills two bytes and its
    // other six are dropped.
    for (int k = 0; k < 8 && filled < count; ++k, draw >>= 8) {
      bytes[filled++] = static_cast<uint8_t>(draw);
    }
  }
  return bytes;
}

std::vector<uint8_t> RandomBytes(size_t count) { return RandomBytes(count, ProcessRandomState()); }

// The function hides the struct of the same name, so the type has to be written with "struct".
// Each field takes the low bits of its own draw, so reordering the lines would change the result
// for a given state.
void RandomUuid(struct RandomUuid& out, RandomState& state) {
  out.timeLow = static_cast<uint32_t>(Random64(state));
  out.timeMid = static_cast<uint16_t>(Random64(state));
  out.timeHigh = static_cast<uint16_t>(Random64(state));
  out.clockSequence = static_cast<uint16_t>(Random64(state));
  out.nodeHigh = static_cast<uint32_t>(Random64(state));
  out.nodeLow = static_cast<uint16_t>(Random64(state));
}

void RandomUuid(struct RandomUuid& out) { RandomUuid(out, ProcessRandomState()); }

// buffer must have room for kUuidTextSize chars. The last group of 12 digits is nodeHigh followed
// by nodeLow.
void FormatRandomUuid(char* buffer) {
  struct RandomUuid id;
  RandomUuid(id);
  FormatText(buffer, kUuidTextSize, "%08x-%04x-%04x-%04x-%08x%04x", id.timeLow, id.timeMid,
             id.timeHigh, id.clockSequence, id.nodeHigh, id.nodeLow);
}

// buffer must have room for kUuidTextSize wide characters; the text is formatted narrow first and
// then converted.
void FormatRandomUuid(wchar_t* buffer) {
  char narrow[kUuidTextSize];
  FormatRandomUuid(narrow);
  MbsToWcs(buffer, kUuidTextSize, narrow);
}

}  // namespace fennrick
