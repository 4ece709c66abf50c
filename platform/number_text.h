// Numbers as text: upper-case hexadecimal of bytes, decimal and any-base integer parsing, and
// rounding a float to the nearest integer with halves away from zero.
#ifndef FENNRICK_PLATFORM_NUMBER_TEXT_H_
#define FENNRICK_PLATFORM_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace fennrick {

// Entry i is the two upper-case hexadecimal digits of i, zero-terminated ("00" ... "FF").
extern const char kByteHexTexts[256][3];

// The entry of kByteHexTexts for value; the text is constant and lives for the whole run.
const char* ByteToHex(uint8_t value);

// The upper-case hexadecimal text of count bytes, two digits each, nothing between them.
// REQUIRES: bytes holds count bytes (may be null only when count is 0).
std::string BytesToHex(const uint8_t* bytes, uint64_t count);

// Value of the leading decimal digits, modulo 2^32. No sign, no white space skipped; 0 when the
// text does not begin with a digit.
uint32_t ParseDecimal(const char* text);
uint32_t WideParseDecimal(const wchar_t* text);

// Parses an unsigned 64-bit integer in base 2 to 36, or base 0 to detect it: "0x"/"0X" gives 16, a
// leading '0' gives 8, otherwise the first digit or letter before white space decides (a digit
// gives 10, a letter its digit value plus one, so "ff" reads as base 16). Leading white space is
// skipped; a '-' makes the result the two's complement of the value. In base 16 one "0x" prefix
// (or a lone 'x') is skipped. A digit or letter counts only when its value is below the base.
// An unsupported base (negative, 1, or above 36), an empty text, or a base that cannot be
// detected gives 0 with end untouched. A value above 2^64 - 1 sets errno to ERANGE and gives
// UINT64_MAX, end untouched. Otherwise, when end is not null, it receives the index after the
// number plus one separator byte (capped at the text's length), ready for the next number of a
// list such as "12,7".
uint64_t ParseInteger64(const std::string& text, uint64_t* end, int32_t base);

// Rounds with halves away from zero (2.5 gives 3, -2.5 gives -3); the half is added in single
// precision. NaN gives 0; values beyond the int32 range give INT32_MIN or INT32_MAX.
int32_t RoundToInt(float value);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_NUMBER_TEXT_H_
