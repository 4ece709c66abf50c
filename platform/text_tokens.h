// Small scanners over texts and byte vectors: reading a token up to a two-character delimiter,
// escaping spaces with backslashes, and slicing the bytes that come before a pattern.
#ifndef FENNRICK_PLATFORM_TEXT_TOKENS_H_
#define FENNRICK_PLATFORM_TEXT_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennrick {

// Copies the text at cursor into buffer up to a two-character delimiter, whose first character
// is the low byte of delimiter and whose second is the high byte (0x0A0D: "\r\n"). On a match the
// buffer is terminated, the cursor moves behind the delimiter and the result is true; characters
// beyond size - 1 are passed over uncopied. A delimiter whose second byte is 0 matches only at
// the last character, and the cursor then rests on the terminator. When the text ends first the
// result is false, the cursor stays and the buffer holds the copied part without a terminator.
// A size of 0 gives false without writing. REQUIRES: cursor points at a zero-terminated text.
bool ReadToken(const char*& cursor, uint16_t delimiter, char* buffer, size_t size);

// Copies text into buffer with '\' before every space, cut to size - 1 characters and always
// terminated; an escaped space that would take the last free place keeps only its backslash.
// False for a size of 0 or a null buffer or text.
bool EscapeSpaces(char* buffer, size_t size, const char* text);

// The bytes of data from start up to the first occurrence of pattern found at or after start,
// excluded. A match must be followed by at least one byte of data; without such a match, or
// when start + pattern length reaches the end of data, the result is empty. An empty pattern
// matches at start. SliceBeforeText takes the pattern's bytes up to its terminator
// (REQUIRES: pattern not null).
std::vector<uint8_t> SliceBeforeText(const std::vector<uint8_t>& data, const char* pattern,
                                     size_t start);
std::vector<uint8_t> SliceBeforeBytes(const std::vector<uint8_t>& data,
                                      const std::vector<uint8_t>& pattern, size_t start);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_TEXT_TOKENS_H_
