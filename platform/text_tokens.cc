/*
 * Scans texts and byte vectors from a given position, writing into a caller's buffer or returning
 * a copied slice. The buffer writers keep one place free for the terminator, and both slice
 * functions share one search that differs only in how the pattern's length is found.
 */
#include "platform/text_tokens.h"

#include <cstring>

namespace fennrick {

namespace {

std::vector<uint8_t> SliceBefore(const std::vector<uint8_t>& data, const uint8_t* pattern,
                                 size_t patternLength, size_t start) {
  const size_t size = data.size();
  // The first test keeps size - start from wrapping; the second ensures that start + patternLength
  // is below size, so the sum in the loop cannot overflow.
  if (start > size || patternLength >= size - start) return {};
  // k + patternLength < size: a match needs one byte of data after it.
  for (size_t k = start; k + patternLength < size; ++k) {
    // An empty pattern skips memcmp, since an empty vector's data() may be null.
    if (patternLength == 0 || memcmp(data.data() + k, pattern, patternLength) == 0) {
      return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(start),
                                  data.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return {};
}

}  // namespace

bool ReadToken(const char*& cursor, uint16_t delimiter, char* buffer, size_t size) {
  if (size == 0) return false;
  const char first = static_cast<char>(delimiter & 0xFF);
  const char second = static_cast<char>(delimiter >> 8);
  size_t written = 0;
  for (const char* p = cursor; *p != 0; ++p) {
    // p[1] is at worst the terminator, because the loop stops before p reaches it.
    if (p[0] == first && p[1] == second) {
      buffer[written] = 0;
      // A zero second byte is the text's terminator: stay on it, never behind it.
      cursor = second == 0 ? p + 1 : p + 2;
      return true;
    }
    if (size - written > 1) buffer[written++] = *p;
  }
  return false;
}

bool EscapeSpaces(char* buffer, size_t size, const char* text) {
  if (size == 0 || buffer == nullptr || text == nullptr) return false;
  const size_t limit = size - 1;
  size_t written = 0;
  for (; *text != 0 && written < limit; ++text) {
    if (*text == ' ') {
      buffer[written++] = '\\';
      // Without this stop the space would take the terminator's place: with size 3, "a b" already
      // fills both places with "a\".
      if (written == limit) break;
    }
    buffer[written++] = *text;
  }
  buffer[written] = 0;
  return true;
}

std::vector<uint8_t> SliceBeforeText(const std::vector<uint8_t>& data, const char* pattern,
                                     size_t start) {
  return SliceBefore(data, reinterpret_cast<const uint8_t*>(pattern), strlen(pattern), start);
}

std::vector<uint8_t> SliceBeforeBytes(const std::vector<uint8_t>& data,
                                      const std::vector<uint8_t>& pattern, size_t start) {
  return SliceBefore(data, pattern.data(), pattern.size(), start);
}

}  // namespace fennrick
