/*
 * Pins the generator's exact output where a test owns the state, and checks only general
 * properties where the process-wide generator is used, since that one is seeded from the clock.
 * FixedState returns a new state by value, so a test or table row that calls it starts at the
 * first expected draw. To count the draws an operation made, a test calls Random64 on the same
 * state afterwards and compares the result with the table entry at that index.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <cwchar>
#include <string>

namespace fennrick {
namespace {

// Outputs computed independently from the generator's definition for the seeds below.
constexpr uint64_t kSeedB = 0xAAAAAAAA9E3779B9;  // only the low 32 bits are kept
constexpr uint64_t kSeedC = 0x7F4A7C15;
constexpr uint64_t kSeedD = 0x01234567;
// Entry n is the output that follows n earlier draws from FixedState(), so inserting or reordering
// entries breaks the draw counts below too.
constexpr uint64_t kExpectedDraws[] = {
    0x261be8878b162a4d, 0x0d30436fd37da66d, 0x7f57a322e3c60569,
    0x34ac9ecff7cfb0d9, 0x439fdb08aa53ec01, 0xc773cb56b78ca7ec, 0x0289d24bc65b744d,
};

RandomState FixedState() { return SeedRandomState(kSeedB, kSeedC, kSeedD); }

TEST(RandomStateTest, SeedingKeepsLow32BitsAndFixedFirstWord) {
  const RandomState state = FixedState();
  EXPECT_EQ(0xF1EA5EEDu, state.a);
  EXPECT_EQ(0x9E3779B9u, state.b);
  EXPECT_EQ(0x7F4A7C15u, state.c);
  EXPECT_EQ(0x01234567u, state.d);
  const RandomState unseeded;
  // The OR is zero only when b, c and d are all zero.
  EXPECT_EQ(0xF1EA5EEDu, unseeded.a);
  EXPECT_EQ(0u, unseeded.b | unseeded.c | unseeded.d);
}

TEST(Random64Test, SequenceMatchesHandComputedValues) {
  RandomState state = FixedState();
  for (uint64_t expected : kExpectedDraws) EXPECT_EQ(expected, Random64(state));

  // Equal seeds, as three clock readings in one millisecond give.
  RandomState equalSeeds = SeedRandomState(0x5EED5EED, 0x5EED5EED, 0x5EED5EED);
  EXPECT_EQ(0xe5e052e36a2ad72du, Random64(equalSeeds));
  EXPECT_EQ(0x7773e47625668363u, Random64(equalSeeds));
  EXPECT_EQ(0xbb03a02d2e84e1c1u, Random64(equalSeeds));
}

TEST(Random64Test, ProcessGeneratorAdvances) {
  const uint64_t first = Random64();
  const uint64_t second = Random64();
  EXPECT_NE(first, second);
}

TEST(RandomInRangeTest, Cases) {
  struct Case {
    const char* name;
    uint64_t low;
    uint64_t high;
  };
  const Case fixed[] = {{"equal bounds", 5, 5}, {"high below low", 9, 3}};
  EXPECT_EQ(5u, RandomInRange(fixed[0].low, fixed[0].high)) << fixed[0].name;
  EXPECT_EQ(3u, RandomInRange(fixed[1].low, fixed[1].high)) << fixed[1].name;
  // The seed is unknown here, so only the bounds can be checked. Width 1 is the exception: a draw
  // modulo 1 is 0, whatever was drawn.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(0u, RandomInRange(0, 1)) << "width 1";
    const uint64_t value = RandomInRange(10, 20);
    EXPECT_GE(value, 10u);
    EXPECT_LT(value, 20u);
  }
  RandomState state = FixedState();
  // The first draw leaves remainder 1 modulo the width 7, giving 100 + 1.
  EXPECT_EQ(101u, RandomInRange(100, 107, state));
  RandomState untouched = FixedState();
  RandomInRange(4, 4, untouched);
  EXPECT_EQ(kExpectedDraws[0], Random64(untouched)) << "equal bounds draw nothing";
}

TEST(RandomBytesTest, BytesComeLeastSignificantFirstFromWholeDraws) {
  struct Case {
    const char* name;
    size_t count;
    size_t draws;
  };
  const Case cases[] = {
      {"zero draws nothing", 0, 0},
      {"three bytes from one draw", 3, 1},
      {"exactly one draw", 8, 1},
      {"twenty bytes from three draws", 20, 3},
  };
  for (const Case& c : cases) {
    RandomState state = FixedState();
    const std::vector<uint8_t> bytes = RandomBytes(c.count, state);
    ASSERT_EQ(c.count, bytes.size()) << c.name;
    for (size_t i = 0; i < c.count; ++i) {
      // Byte i comes from draw i / 8, shifted right by 8 * (i % 8) bits. Byte 0 is 0x4d, the
      // lowest of the first draw; bytes 16 to 19 of the last case are 69 05 c6 e3, from the third
      // draw.
      const uint8_t expected = static_cast<uint8_t>(kExpectedDraws[i / 8] >> (8 * (i % 8)));
      EXPECT_EQ(expected, bytes[i]) << c.name << " byte " << i;
    }
    EXPECT_EQ(kExpectedDraws[c.draws], Random64(state)) << c.name << ": wrong number of draws";
  }
  EXPECT_EQ(16u, RandomBytes(16).size());
}

TEST(RandomUuidTest, FieldsTakeLowBitsOfSixDraws) {
  RandomState state = FixedState();
  struct RandomUuid id;
  RandomUuid(id, state);
  EXPECT_EQ(0x8b162a4du, id.timeLow);
  EXPECT_EQ(0xa66du, id.timeMid);
  EXPECT_EQ(0x0569u, id.timeHigh);
  EXPECT_EQ(0xb0d9u, id.clockSequence);
  EXPECT_EQ(0xaa53ec01u, id.nodeHigh);
  EXPECT_EQ(0xa7ecu, id.nodeLow);
  EXPECT_EQ(kExpectedDraws[6], Random64(state)) << "exactly six draws";
}

// The size assertion returns from this helper only, so the calling test continues after a failure.
// The hyphens follow groups of 8, 4, 4 and 4 digits, at 8, 13, 18 and 23.
void ExpectUuidLayout(const std::string& text) {
  ASSERT_EQ(36u, text.size()) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ('-', text[i]) << text;
    } else {
      // isxdigit also accepts capitals, hence the second test. The casts keep a negative char from
      // reaching these functions, where it would be undefined.
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(text[i])) &&
                  !isupper(static_cast<unsigned char>(text[i])))
          << text;
    }
  }
}

TEST(FormatRandomUuidTest, NarrowAndWideLayout) {
  char narrow[37];
  memset(narrow, '#', sizeof narrow);
  FormatRandomUuid(narrow);
  ExpectUuidLayout(narrow);

  wchar_t wide[37];
  FormatRandomUuid(wide);
  // The length must be confirmed before the next line reads 36 characters from the array.
  ASSERT_EQ(36u, wcslen(wide));
  ExpectUuidLayout(std::string(wide, wide + 36));
  EXPECT_NE(std::string(narrow), std::string(wide, wide + 36));
}

}  // namespace
}  // namespace fennrick
