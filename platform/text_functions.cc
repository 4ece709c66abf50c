/*
 * Implements the text functions mostly as thin wrappers over a few templates, so that the
 * character widths share one set of rules. Lengths come from two scans, with and without a limit,
 * and the size-bounded copies and joins build on them. Substring searches and most comparisons
 * take a fold function that decides which characters count as equal. No state is kept between
 * calls, and searches return pointers into the caller's own text.
 */
#include "platform/text_functions.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "platform/string_util.h"

namespace fennrick {

namespace {

template <typename Char>
uint64_t TextLength(const Char* text) {
  uint64_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The limit is tested before the read, so text[maxCount] is not touched and a buffer without a
// zero is allowed if it has maxCount elements.
template <typename Char>
uint64_t BoundedLength(const Char* text, uint64_t maxCount) {
  uint64_t length = 0;
  while (length < maxCount && text[length] != 0) ++length;
  return length;
}

template <typename Char>
uint64_t LCopy(Char* destination, const Char* source, uint64_t size) {
  const uint64_t length = TextLength(source);
  // Size 0 has to leave here: size - 1 would wrap to the largest uint64_t and the whole source
  // would be copied.
  if (size == 0) return length;
  // A source of 7 characters with size 6 copies 5, puts the zero at index 5 and returns 7, which
  // tells the caller that the text was cut.
  const uint64_t copied = length < size - 1 ? length : size - 1;
  for (uint64_t i = 0; i < copied; ++i) destination[i] = source[i];
  destination[copied] = 0;
  return length;
}

template <typename Char>
uint64_t LCat(Char* destination, const Char* source, uint64_t size) {
  const uint64_t used = BoundedLength(destination, size);
  // No terminator lies within size, so there is no end to append to; size 0 also lands here. Past
  // this test size - used is at least 1, so LCopy can store a terminator. Joining "ab" and "cdef"
  // with size 6 leaves 4 places, stores "cde" and returns 2 + 4 = 6.
  if (used == size) return size + TextLength(source);
  return used + LCopy(destination + used, source, size - used);
}

// The first match of pattern in text, comparing elements through fold. Null for an empty text or
// pattern; an attempt stops at the text's terminator, so nothing past it is read.
template <typename Char, typename Fold>
const Char* FindText(const Char* text, const Char* pattern, Fold fold) {
  if (text[0] == 0 || pattern[0] == 0) return nullptr;
  for (const Char* start = text; *start != 0; ++start) {
    for (uint64_t k = 0;; ++k) {
      // The pattern's end is tested first, so a match that ends exactly at the text's terminator
      // counts.
      if (pattern[k] == 0) return start;
      // The terminator must be tested apart from the fold: with bit 0x20 set it equals a space,
      // and the pattern "steam drm" would be compared past the end of "Steam".
      if (start[k] == 0 || fold(start[k]) != fold(pattern[k])) break;
    }
  }
  return nullptr;
}

// A text that ends first differs from the other at its zero, so the end is looked for in one text
// only. This needs a fold that gives 0 for 0 alone, as AsciiLower and Unchanged do; setting bit
// 0x20 would make a terminator equal a space.
template <typename Char, typename Fold>
bool EqualUpTo(const Char* a, const Char* b, uint64_t n, Fold fold) {
  for (uint64_t k = 0; k < n; ++k) {
    if (fold(a[k]) != fold(b[k])) return false;
    if (a[k] == 0) return true;
  }
  return true;
}

// Bytes above 0x7F fall outside the range whether char is signed or not, so they pass through
// unchanged.
template <typename Char>
Char AsciiLower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
Char AsciiUpper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <typename Char>
Char Unchanged(Char c) {
  return c;
}

}  // namespace

uint64_t StrNLen(const char* buffer, uint64_t maxCount) { return BoundedLength(buffer, maxCount); }

uint64_t WideStrNLen(const wchar_t* text, uint64_t maxCount) {
  return BoundedLength(text, maxCount);
}

uint64_t U16StrLen(const char16_t* text) { return TextLength(text); }

wchar_t* WideMemSet(wchar_t* buffer, wchar_t value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) buffer[i] = value;
  return buffer;
}

const wchar_t* WideMemChr(const wchar_t* buffer, wchar_t value, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffer[i] == value) return buffer + i;
  }
  return nullptr;
}

uint64_t StrLCat(char* destination, const char* source, uint64_t size) {
  const uint64_t used = StrNLen(destination, size);
  if (used == size) return size + strlen(source);
  return used + StrLCopy(destination + used, source, size - used);
}

uint64_t WideStrLCat(wchar_t* destination, const wchar_t* source, uint64_t size) {
  return LCat(destination, source, size);
}

uint64_t WideStrLCopy(wchar_t* destination, const wchar_t* source, uint64_t size) {
  return LCopy(destination, source, size);
}

uint64_t U16StrLCopy(char16_t* destination, const char16_t* source, uint64_t size) {
  return LCopy(destination, source, size);
}

// n limits what is taken from source, not the size of destination, which needs room for its own
// text, up to n more characters and the zero.
wchar_t* WideStrNCat(wchar_t* destination, const wchar_t* source, uint64_t n) {
  wchar_t* out = destination + TextLength(destination);
  for (uint64_t i = 0; i < n && source[i] != 0; ++i) *out++ = source[i];
  *out = 0;
  return destination;
}

wchar_t* WideStrCopy(wchar_t* destination, uint64_t capacity, const wchar_t* source) {
  if (capacity == 0) return destination;
  uint64_t i = 0;
  // Unlike LCopy this does not measure source, so nothing beyond the part that fits is read.
  for (; i + 1 < capacity && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return destination;
}

wchar_t* CopyWideStringField(wchar_t* field, uint64_t size, const wchar_t* source,
                             uint64_t count) {
  uint64_t i = 0;
  for (; i < size && i < count && source[i] != 0; ++i) field[i] = source[i];
  // Goes on from where the copy stopped, so no old characters stay behind the text; a full field
  // skips this loop and gets no zero.
  for (; i < size; ++i) field[i] = 0;
  return field;
}

std::unique_ptr<char[]> StrDup(const char* text) {
  const size_t length = strlen(text);
  auto copy = std::make_unique_for_overwrite<char[]>(length + 1);
  memcpy(copy.get(), text, length + 1);
  return copy;
}

const char* StrChr(const char* text, int32_t ch) {
  if (ch == 0) return text + strlen(text);
  for (; *text != 0; ++text) {
    // The int8_t cast gives the same answer where plain char is unsigned: the byte 0xE9 reads as
    // -23 either way.
    if (static_cast<int32_t>(static_cast<int8_t>(*text)) == ch) return text;
  }
  return nullptr;
}

const wchar_t* WideStrChr(const wchar_t* text, wchar_t ch) {
  if (ch == 0) return text + TextLength(text);
  for (; *text != 0; ++text) {
    if (*text == ch) return text;
  }
  return nullptr;
}

const char* StrRChr(const char* text, int32_t ch) {
  // Cut to 8 bits before the test for 0, so 0x100 is treated like 0.
  const auto wanted = static_cast<uint8_t>(ch);
  if (wanted == 0) return nullptr;
  const char* last = nullptr;
  for (; *text != 0; ++text) {
    if (static_cast<uint8_t>(*text) == wanted) last = text;
  }
  return last;
}

const wchar_t* WideStrRChr(const wchar_t* text, wchar_t ch) {
  if (ch == 0) return nullptr;
  const wchar_t* last = nullptr;
  for (; *text != 0; ++text) {
    if (*text == ch) last = text;
  }
  return last;
}

const char* StrStr(const char* text, const char* pattern) {
  return FindText(text, pattern, Unchanged<char>);
}

const wchar_t* WideStrStr(const wchar_t* text, const wchar_t* pattern) {
  return FindText(text, pattern, Unchanged<wchar_t>);
}

const wchar_t* WideStrCaseStr(const wchar_t* text, const wchar_t* pattern) {
  // Setting the bit also joins characters that are not letters: '[' (0x5B) equals '{' (0x7B).
  return FindText(text, pattern, [](wchar_t c) { return static_cast<wchar_t>(c | 0x20); });
}

bool StrEqual(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool StrNEqual(const char* a, const char* b, uint64_t n) {
  return EqualUpTo(a, b, n, Unchanged<char>);
}

bool SubstrEqual(const std::string& text, uint64_t start, uint64_t count,
                 const std::string& other) {
  // compare throws std::out_of_range for a start past the end; a start equal to the size is
  // allowed and compares an empty part.
  if (start > text.size()) return false;
  return text.compare(start, count, other) == 0;
}

bool WideStrEqual(const wchar_t* a, const wchar_t* b) {
  return EqualUpTo(a, b, UINT64_MAX, Unchanged<wchar_t>);
}

bool WideStrNEqual(const wchar_t* a, const wchar_t* b, uint64_t n) {
  return EqualUpTo(a, b, n, Unchanged<wchar_t>);
}

bool WideStrNEqualNoCase(const wchar_t* a, const wchar_t* b, uint64_t n) {
  return EqualUpTo(a, b, n, AsciiLower<wchar_t>);
}

bool WideStrEqualNoCase(const wchar_t* a, const wchar_t* b) {
  return WideStrNEqualNoCase(a, b, UINT64_MAX);
}

void StrToUpperInPlace(char* text) {
  for (; *text != 0; ++text) *text = AsciiUpper(*text);
}

void WideStrToLowerInPlace(wchar_t* text) {
  for (; *text != 0; ++text) *text = AsciiLower(*text);
}

void WideStrToUpperInPlace(wchar_t* text) {
  for (; *text != 0; ++text) *text = AsciiUpper(*text);
}

void WideMemToLower(wchar_t* buffer, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) buffer[i] = AsciiLower(buffer[i]);
}

void WideMemToUpper(wchar_t* buffer, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) buffer[i] = AsciiUpper(buffer[i]);
}

void MakeUpper(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

void MakeLower(std::string& text) {
  for (char& c : text) c = AsciiLower(c);
}

void WideStrReplaceChar(wchar_t* text, wchar_t from, wchar_t to) {
  if (from == 0) return;
  // Measured before the loop, because a to of 0 would otherwise end the text at its first match.
  const uint64_t length = TextLength(text);
  for (uint64_t i = 0; i < length; ++i) {
    if (text[i] == from) text[i] = to;
  }
}

int32_t WideFormatText(wchar_t* buffer, uint64_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = vswprintf(buffer, size, format, args);
  va_end(args);
  // vswprintf reports a text that does not fit as an error, without the length needed, and may
  // leave part of it behind. The size test keeps a buffer of size 0 untouched.
  if (written < 0 && size > 0) buffer[0] = 0;
  return written;
}

std::wstring ValueOrDefault(const wchar_t* value, const wchar_t* fallback) {
  if (value != nullptr && value[0] != 0) return value;
  return fallback;
}

}  // namespace fennrick
