// Small text operations on zero-terminated texts (narrow bytes, wide characters, UTF-16 units)
// and on string objects. None logs, allocates (beyond a returned string) or consults the locale.
#ifndef FENNRICK_PLATFORM_STRING_UTIL_H_
#define FENNRICK_PLATFORM_STRING_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fennrick {

// REQUIRES for every pointer argument below: a valid zero-terminated text (or a buffer of the
// size given), never null unless stated.

// Number of wide characters before the terminating zero.
uint64_t WideStrLen(const wchar_t* text);

// Equality with only 'A'..'Z' folded to 'a'..'z'; a text never equals a longer one it begins.
bool StrEqualNoCase(const char* a, const char* b);

// Compares at most the first n byte pairs with 'A'..'Z' folded. True for n == 0, when all n pairs
// agree, or when both texts end together before n; false when one ends before the other.
bool StrNEqualNoCase(const char* a, const char* b, uint64_t n);

// Turns every 'A'..'Z' before the terminator into its lower-case letter.
void StrToLowerInPlace(char* text);

// First position in text where pattern occurs, comparing each byte pair with bit 0x20 set on
// both sides (so letters match in either case, and so do '[' and '{'). Null for an empty text or
// an empty pattern. Never reads past either terminator.
const char* StrCaseStr(const char* text, const char* pattern);

// Every byte equal to from, before the terminator, becomes to. A from of 0 changes nothing; the
// length is taken before replacing, so a to of 0 turns every match into a zero byte.
void StrReplaceChar(char* text, char from, char to);

// Last unit equal to unit before the terminator, or null (always null for a unit of 0).
const char16_t* U16StrRChr(const char16_t* text, char16_t unit);

// Every unit equal to from, before the terminator, becomes to; a from of 0 changes nothing.
void U16StrReplaceChar(char16_t* text, char16_t from, char16_t to);

// Fills a fixed field of size bytes: copies source bytes while fewer than count and fewer than
// size were copied and the byte is not zero, then zeroes the rest of the field. A source of size
// bytes or more leaves no terminating zero. Size 0 writes nothing. Returns field.
char* CopyStringField(char* field, size_t size, const char* source, size_t count);

// Copies at most size - 1 bytes and always terminates when size >= 1; size 0 writes nothing.
// Returns the full length of source, so a result >= size means the text was cut.
uint64_t StrLCopy(char* destination, const char* source, size_t size);

// vsnprintf into destination: at most size - 1 bytes and a zero. Returns the length the complete
// text needs, or a negative value on a formatting error.
int32_t FormatText(char* destination, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Replaces the first occurrence of from in text by to; false (text unchanged) when there is none.
// An empty from matches at position 0.
bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to);

// Appends '/' unless the text is empty or already ends in '/' or '\'.
void EnsureTrailingSlash(std::string& path);
void EnsureTrailingSlash(std::wstring& path);

// text when it is not null and not empty, else defaultText (REQUIRES: defaultText not null).
std::string ValueOrDefault(const char* text, const char* defaultText);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_STRING_UTIL_H_
