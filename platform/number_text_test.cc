/*
 * Checks the hexadecimal table, the integer parsers and float rounding, mostly through tables
 * whose case name is printed on failure. The ParseInteger64 tables share a sentinel for the end
 * index, so that an index left alone can be told from one written as 0. Overflow has its own test
 * because errno must be cleared before each call.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

namespace fennrick {
namespace {

TEST(ByteHexTest, TableHoldsTwoUpperCaseDigitsForEveryByte) {
  for (int i = 0; i < 256; ++i) {
    char expected[3];
    // Two digits and the terminator fill the three chars exactly; the C library's formatting
    // serves as a reference independent of the table.
    snprintf(expected, sizeof expected, "%02X", i);
    EXPECT_STREQ(expected, kByteHexTexts[i]) << i;
    // Compares addresses, not texts: ByteToHex must hand out the table entry itself.
    EXPECT_EQ(kByteHexTexts[i], ByteToHex(static_cast<uint8_t>(i)));
  }
  EXPECT_STREQ("0A", ByteToHex(0x0A));
}

TEST(ByteHexTest, BytesToHexJoinsPairsWithoutSeparators) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ("00ABFF", BytesToHex(bytes, 3));
  EXPECT_EQ("", BytesToHex(bytes, 0));
  EXPECT_EQ("", BytesToHex(nullptr, 0));
}

TEST(ParseDecimalTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t expected;
  };
  // In the last row two whole turns of 2^32 drop out: 12345678901 - 8589934592 = 3755744309, which
  // is also what the cast yields.
  const Case cases[] = {
      {"plain", "1234", 1234},
      {"stops at first non-digit", "12a3", 12},
      {"leading blank gives 0", " 12", 0},
      {"sign is not read", "-5", 0},
      {"empty", "", 0},
      {"max u32", "4294967295", 4294967295u},
      {"eleven digits wrap modulo 2^32", "12345678901", static_cast<uint32_t>(12345678901ull)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ParseDecimal(c.text)) << c.name;
    // The case texts are ASCII, so widening them char by char gives the wide parser the same text.
    const std::wstring wide(c.text, c.text + std::char_traits<char>::length(c.text));
    EXPECT_EQ(c.expected, WideParseDecimal(wide.c_str())) << c.name << " (wide)";
  }
}

// Far larger than the length of any case text, so no call can write it as a real index.
constexpr uint64_t kUntouched = 0xDEADBEEF;

TEST(ParseInteger64Test, Cases) {
  struct Case {
    const char* name;
    std::string text;
    int32_t base;
    uint64_t expected;
    uint64_t expectedEnd;  // kUntouched: the end index must not be written
  };
  // In "0178" the 8 is not below base 8, so the value stays 1 * 8 + 7 = 15 and end is 3, the index
  // of that last byte. In "abc" no digit is read, yet end is 1, because the separator step is
  // taken even then.
  const Case cases[] = {
      {"hex prefix detected", "0x1F", 0, 31, 4},
      {"upper-case hex prefix", "0X1f", 0, 31, 4},
      {"leading zero means octal", "017", 0, 15, 3},
      {"lower-case letters detect base 16", "ff", 0, 255, 2},
      {"upper-case letters detect base 16", "FF", 0, 255, 2},
      {"letter z detects base 36", "z", 0, 35, 1},
      {"minus gives two's complement", "-5", 0, static_cast<uint64_t>(0) - 5, 2},
      {"end index skips one separator", "12,7", 0, 12, 3},
      {"end index capped at length", "12", 10, 12, 2},
      {"leading white space skipped", " \t42", 0, 42, 4},
      {"lone zero", "0", 0, 0, 1},
      {"zero then separator", "0,", 0, 0, 1},
      {"given base 16 skips 0x", "0x10", 16, 16, 4},
      {"given base 16 skips lone x", "x10", 16, 16, 3},
      {"given base 2", "101", 2, 5, 3},
      {"digit not below base stops", "1021", 2, 2, 3},
      {"octal stops at 8", "0178", 0, 15, 3},
      {"letter beyond base stops", "12g", 16, 18, 2},
      {"max u64", "18446744073709551615", 10, UINT64_MAX, 20},
      {"empty text", "", 10, 0, kUntouched},
      {"negative base", "12", -1, 0, kUntouched},
      {"base 1", "12", 1, 0, kUntouched},
      {"base above 36 unsupported", "12", 37, 0, kUntouched},
      {"only white space in base 0", "   ", 0, 0, kUntouched},
      {"only a sign in base 0", "-", 0, 0, kUntouched},
      {"punctuation only gives no base", "+", 0, 0, kUntouched},
      {"no digits in base 10", "abc", 10, 0, 1},
  };
  for (const Case& c : cases) {
    uint64_t end = kUntouched;
    EXPECT_EQ(c.expected, ParseInteger64(c.text, &end, c.base)) << c.name;
    EXPECT_EQ(c.expectedEnd, end) << c.name;
  }
}

TEST(ParseInteger64Test, OverflowSetsErangeAndLeavesEndUntouched) {
  struct Case {
    const char* name;
    const char* text;
    int32_t base;
  };
  // The rows reach both overflow checks: "18446744073709551616" fails when its last 6 is added,
  // "0x10000000000000000" when 2^60 is multiplied by 16.
  const Case cases[] = {
      {"21 decimal digits", "123456789012345678901", 10},
      {"one past max u64", "18446744073709551616", 10},
      {"17 hex digits", "0x10000000000000000", 0},
      {"negative overflow is not negated", "-99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    uint64_t end = kUntouched;
    // ParseInteger64 writes errno only on overflow, so a value left by the row before would hide a
    // missing write.
    errno = 0;
    EXPECT_EQ(UINT64_MAX, ParseInteger64(c.text, &end, c.base)) << c.name;
    EXPECT_EQ(ERANGE, errno) << c.name;
    EXPECT_EQ(kUntouched, end) << c.name;
  }
}

TEST(ParseInteger64Test, ParsesAListCallByCallWithoutEndPointer) {
  const std::string list = "12,7,255";
  uint64_t end = 0;
  EXPECT_EQ(12u, ParseInteger64(list, &end, 10));
  // The first call left end at 3, so this one reads "7,255". The index counts from the start of
  // the text passed, not of the list: afterwards end is 2.
  EXPECT_EQ(7u, ParseInteger64(list.substr(end), &end, 10));
  EXPECT_EQ(42u, ParseInteger64("42", nullptr, 0));
}

TEST(RoundToIntTest, Cases) {
  struct Case {
    const char* name;
    float value;
    int32_t expected;
  };
  // Just below 2^31 floats lie 128 apart, so 2147483520 + 0.5 rounds back to 2147483520 and still
  // converts, while 2^31 has to saturate.
  const Case cases[] = {
      {"half rounds up", 2.5f, 3},
      {"negative half rounds down", -2.5f, -3},
      {"below half", 0.49f, 0},
      {"negative below half", -0.49f, 0},
      {"zero", 0.0f, 0},
      {"NaN gives 0", std::numeric_limits<float>::quiet_NaN(), 0},
      {"2^31 saturates", 2147483648.0f, std::numeric_limits<int32_t>::max()},
      {"infinity saturates", std::numeric_limits<float>::infinity(),
       std::numeric_limits<int32_t>::max()},
      {"largest float below 2^31", 2147483520.0f, 2147483520},
      {"-2^31 is representable", -2147483648.0f, std::numeric_limits<int32_t>::min()},
      {"far below saturates", -1e20f, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, RoundToInt(c.value)) << c.name;
}

}  // namespace
}  // namespace fennrick
