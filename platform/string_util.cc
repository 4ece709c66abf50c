/*
 * Works directly on the caller's buffers and strings and keeps no state between calls. Equality
 * and lower-casing share FoldAscii, and StrEqualNoCase is StrNEqualNoCase with a count too large
 * to matter. StrCaseStr instead sets bit 0x20 on both bytes, which equates more pairs, so the two
 * kinds of matching are not interchangeable.
 */
#include "platform/string_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fennrick {

namespace {

// Folds only 'A'..'Z'; every other value, 0x80 and above included, stays as it is.
unsigned char FoldAscii(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

uint64_t WideStrLen(const wchar_t* text) {
  uint64_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

bool StrEqualNoCase(const char* a, const char* b) {
  return StrNEqualNoCase(a, b, UINT64_MAX);
}

bool StrNEqualNoCase(const char* a, const char* b, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii(a[i]);
    // The mismatch test comes first: for "base" and "based", index 4 compares 0 with 'd' and
    // returns before either text is read past its end.
    if (x != FoldAscii(b[i])) return false;
    if (x == 0) return true;  // both texts end here
  }
  return true;
}

void StrToLowerInPlace(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(FoldAscii(*text));
}

const char* StrCaseStr(const char* text, const char* pattern) {
  if (text[0] == '\0' || pattern[0] == '\0') return nullptr;
  for (const char* start = text; *start != '\0'; ++start) {
    for (size_t k = 0;; ++k) {
      // Testing the pattern's end first lets a match finish exactly at the end of the text.
      if (pattern[k] == '\0') return start;
      // This must precede the comparison: a terminator with bit 0x20 set equals a space, so
      // "steam" against "steam drm" would otherwise run past the text.
      if (start[k] == '\0') break;
      if ((static_cast<unsigned char>(start[k]) | 0x20) !=
          (static_cast<unsigned char>(pattern[k]) | 0x20)) {
        break;
      }
    }
  }
  return nullptr;
}

void StrReplaceChar(char* text, char from, char to) {
  if (from == '\0') return;
  const size_t length = strlen(text);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == from) text[i] = to;
  }
}

const char16_t* U16StrRChr(const char16_t* text, char16_t unit) {
  if (unit == 0) return nullptr;
  const char16_t* last = nullptr;
  for (; *text != 0; ++text) {
    if (*text == unit) last = text;
  }
  return last;
}

void U16StrReplaceChar(char16_t* text, char16_t from, char16_t to) {
  if (from == 0) return;
  // The step forward follows the write, so storing a 0 does not stop the walk.
  for (; *text != 0; ++text) {
    if (*text == from) *text = to;
  }
}

char* CopyStringField(char* field, size_t size, const char* source, size_t count) {
  if (size == 0) return field;
  size_t i = 0;
  // Both limits are tested before source[i] is read, so a source of count bytes needs no
  // terminator.
  while (i < size && i < count && source[i] != '\0') {
    field[i] = source[i];
    ++i;
  }
  if (i < size) memset(field + i, 0, size - i);
  return field;
}

uint64_t StrLCopy(char* destination, const char* source, size_t size) {
  const size_t length = strlen(source);
  if (size == 0) return length;
  // Size 0 has already returned, so size - 1 cannot wrap. Length 5 with size 4 copies 3 bytes and
  // still returns 5.
  const size_t copied = length < size - 1 ? length : size - 1;
  memcpy(destination, source, copied);
  destination[copied] = '\0';
  return length;
}

int32_t FormatText(char* destination, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vsnprintf(destination, size, format, args);
  va_end(args);
  return result;
}

bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
  const size_t position = text.find(from);
  if (position == std::string::npos) return false;
  text.replace(position, from.size(), to);
  return true;
}

void EnsureTrailingSlash(std::string& path) {
  // The empty test must come first because back() on an empty string is undefined. It also keeps
  // an empty path from turning into the root "/".
  if (path.empty() || path.back() == '/' || path.back() == '\\') return;
  path.push_back('/');
}

void EnsureTrailingSlash(std::wstring& path) {
  if (path.empty() || path.back() == L'/' || path.back() == L'\\') return;
  path.push_back(L'/');
}

std::string ValueOrDefault(const char* text, const char* defaultText) {
  if (text != nullptr && text[0] != '\0') return std::string(text);
  return std::string(defaultText);
}

}  // namespace fennrick
