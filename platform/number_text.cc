/*
 * Turns bytes into hexadecimal through a lookup table and text into integers by comparing
 * characters directly, without consulting the locale. The two decimal parsers share one template,
 * while ParseInteger64 settles sign and base first and then gathers digits under an overflow
 * check. Its end index lets a caller walk a separated list. RoundToInt stands apart and saturates
 * before it converts.
 */
#include "platform/number_text.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace fennrick {

// A const at namespace scope would normally be local to this source file; the extern declaration
// in the header gives the table external linkage.
const char kByteHexTexts[256][3] = {
    "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B", "0C", "0D", "0E", "0F",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "1A", "1B", "1C", "1D", "1E", "1F",
    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "2A", "2B", "2C", "2D", "2E", "2F",
    "30", "31", "32", "33", "34", "35", "36", "37", "38", "39", "3A", "3B", "3C", "3D", "3E", "3F",
    "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "4A", "4B", "4C", "4D", "4E", "4F",
    "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "5A", "5B", "5C", "5D", "5E", "5F",
    "60", "61", "62", "63", "64", "65", "66", "67", "68", "69", "6A", "6B", "6C", "6D", "6E", "6F",
    "70", "71", "72", "73", "74", "75", "76", "77", "78", "79", "7A", "7B", "7C", "7D", "7E", "7F",
    "80", "81", "82", "83", "84", "85", "86", "87", "88", "89", "8A", "8B", "8C", "8D", "8E", "8F",
    "90", "91", "92", "93", "94", "95", "96", "97", "98", "99", "9A", "9B", "9C", "9D", "9E", "9F",
    "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "AA", "AB", "AC", "AD", "AE", "AF",
    "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "BA", "BB", "BC", "BD", "BE", "BF",
    "C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "CA", "CB", "CC", "CD", "CE", "CF",
    "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "DA", "DB", "DC", "DD", "DE", "DF",
    "E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9", "EA", "EB", "EC", "ED", "EE", "EF",
    "F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA", "FB", "FC", "FD", "FE", "FF",
};

const char* ByteToHex(uint8_t value) { return kByteHexTexts[value]; }

std::string BytesToHex(const uint8_t* bytes, uint64_t count) {
  std::string hex;
  hex.reserve(count * 2);
  // Exactly two chars are appended, which leaves out the terminator of the entry; a uint8_t index
  // cannot pass 255.
  for (uint64_t i = 0; i < count; ++i) hex.append(kByteHexTexts[bytes[i]], 2);
  return hex;
}

namespace {

template <typename Char>
uint32_t ParseLeadingDecimal(const Char* text) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Unsigned arithmetic wraps, so "4294967296" gives 0 and the overflow is not reported.
    value = value * 10u + static_cast<uint32_t>(*text - '0');
  }
  return value;
}

bool IsBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Digit value of c: 0-9 for digits, 10-35 for letters of either case, -1 for anything else.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Ten digits and twenty-six letters are all the digit values DigitValue can give.
constexpr int32_t kMaxBase = 36;

}  // namespace

uint32_t ParseDecimal(const char* text) { return ParseLeadingDecimal(text); }

uint32_t WideParseDecimal(const wchar_t* text) { return ParseLeadingDecimal(text); }

uint64_t ParseInteger64(const std::string& text, uint64_t* end, int32_t base) {
  const size_t n = text.size();
  if (n == 0 || base < 0 || base > kMaxBase) return 0;

  size_t i = 0;
  // White space is skipped, but a text of only white space leaves i on its last byte.
  if (IsBlank(text[0]) && n > 1) {
    while (i + 1 < n && IsBlank(text[i])) ++i;
  }
  const bool negative = text[i] == '-';
  // After a lone "-" i equals n, which is why the steps below test i against n before they use it.
  if (negative) ++i;

  uint64_t value = 0;
  bool haveValue = false;  // a lone "0" in base 0 is complete without the digit loop
  if (base == 0) {
    if (i >= n) return 0;
    if (text[i] == '0') {
      if (i + 1 == n) {
        ++i;
        haveValue = true;
      } else if (text[i + 1] == 'x' || text[i + 1] == 'X') {
        base = 16;
        i += 2;
      } else {
        base = 8;
        ++i;
      }
    } else if (IsBlank(text[i])) {
      return 0;
    } else {
      // This only looks ahead and leaves i where it is. In "ff" the first letter has value 15,
      // hence base 16. Punctuation is passed over here but still stops the digit loop, so "+5"
      // gives base 10 and the value 0.
      for (size_t k = i; k < n && !IsBlank(text[k]); ++k) {
        if (text[k] >= '0' && text[k] <= '9') {
          base = 10;
          break;
        }
        if (IsLetter(text[k])) {
          base = DigitValue(text[k]) + 1;
          break;
        }
      }
    }
  }

  if (!haveValue) {
    // Catches base 1 as well as a base 0 for which detection found neither digit nor letter.
    if (base <= 1) return 0;
    if (base == 16) {
      if (i < n && text[i] == '0') ++i;
      if (i < n && (text[i] == 'x' || text[i] == 'X')) ++i;
    }
    for (; i < n; ++i) {
      const int digit = DigitValue(text[i]);
      if (digit < 0 || digit >= base) break;
      uint64_t next;
      // Both steps are checked before value changes. For "18446744073709551616" the product
      // 18446744073709551610 still fits and adding 6 overflows. Returning at once also skips the
      // negation and the write to end.
      if (__builtin_mul_overflow(value, static_cast<uint64_t>(base), &next) ||
          __builtin_add_overflow(next, static_cast<uint64_t>(digit), &next)) {
        errno = ERANGE;
        return std::numeric_limits<uint64_t>::max();
      }
      value = next;
    }
  }

  if (negative) value = 0 - value;
  // i stands on the byte that stopped the loop. In "12,7" that is 2, so end becomes 3, behind the
  // comma; in "12" i is 2, already the length, and is stored as it is.
  if (end != nullptr) *end = i + 1 < n ? i + 1 : i;
  return value;
}

int32_t RoundToInt(float value) {
  // NaN fails the ordered comparisons below, so without this test it would reach the cast, where
  // converting it is undefined.
  if (std::isnan(value)) return 0;
  const float shifted = value >= 0.0f ? value + 0.5f : value - 0.5f;
  // 2^31 is exact in float; anything at or beyond it cannot be converted without overflow.
  if (shifted >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (shifted <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(shifted);
}

}  // namespace fennrick
