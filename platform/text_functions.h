// Further members of the zero-terminated text family (see string_util.h) for the three widths:
// narrow bytes, wide 32-bit characters and UTF-16 units. Lengths, bounded copies, searches,
// equality tests, case changes and bounded wide formatting. Nothing logs or consults the locale.
#ifndef FENNRICK_PLATFORM_TEXT_FUNCTIONS_H_
#define FENNRICK_PLATFORM_TEXT_FUNCTIONS_H_

#include <cstdint>
#include <memory>
#include <string>

namespace fennrick {

// REQUIRES for every pointer argument below: a valid zero-terminated text, or a buffer of the
// count or size given; never null. Letter-case folding touches only 'A'..'Z' / 'a'..'z' unless a
// function says it sets bit 0x20.

// --- Lengths, fills and counted searches ---

// Index of the first zero among the first maxCount bytes (wide characters); maxCount if none.
uint64_t StrNLen(const char* buffer, uint64_t maxCount);
uint64_t WideStrNLen(const wchar_t* text, uint64_t maxCount);
// Number of units before the terminating zero.
uint64_t U16StrLen(const char16_t* text);

// Sets count characters to value; returns buffer.
wchar_t* WideMemSet(wchar_t* buffer, wchar_t value, uint64_t count);
// First of the count characters equal to value, or null.
const wchar_t* WideMemChr(const wchar_t* buffer, wchar_t value, uint64_t count);

// --- Bounded copies and concatenation ---

// Appends source to the text in a destination of size bytes. When no zero lies within the first
// size bytes nothing is written and the result is size + length of source; otherwise the result
// is the length the joined text needs, so a result >= size means it was cut.
uint64_t StrLCat(char* destination, const char* source, uint64_t size);
uint64_t WideStrLCat(wchar_t* destination, const wchar_t* source, uint64_t size);

// Copies at most size - 1 characters (units) and a terminating zero when size >= 1; size 0
// writes nothing. Returns the full length of source.
uint64_t WideStrLCopy(wchar_t* destination, const wchar_t* source, uint64_t size);
uint64_t U16StrLCopy(char16_t* destination, const char16_t* source, uint64_t size);

// Appends at most n characters of source, then a zero. REQUIRES: destination has room.
wchar_t* WideStrNCat(wchar_t* destination, const wchar_t* source, uint64_t n);

// Capacity 0 writes nothing; otherwise copies at most capacity - 1 characters and a zero.
wchar_t* WideStrCopy(wchar_t* destination, uint64_t capacity, const wchar_t* source);

// Wide twin of CopyStringField: copies while fewer than count and fewer than size characters
// were copied and the character is not zero, then zeroes the rest of the field (no terminator
// when the field is full). Size 0 writes nothing. Returns field.
wchar_t* CopyWideStringField(wchar_t* field, uint64_t size, const wchar_t* source, uint64_t count);

// A copy of text with its terminator, owned by the caller.
std::unique_ptr<char[]> StrDup(const char* text);

// --- Character searches ---

// A ch of 0 gives the terminator. Otherwise the first byte that, read as a signed 8-bit value,
// equals ch; a byte above 0x7F is found only when ch is the matching negative number.
const char* StrChr(const char* text, int32_t ch);
// A ch of 0 gives the terminator; otherwise the first equal character, or null.
const wchar_t* WideStrChr(const wchar_t* text, wchar_t ch);
// The last byte equal to the low 8 bits of ch; null when those bits are 0.
const char* StrRChr(const char* text, int32_t ch);
// The last equal character; null for a ch of 0.
const wchar_t* WideStrRChr(const wchar_t* text, wchar_t ch);

// --- Substring searches (null for an empty text or an empty pattern) ---

const char* StrStr(const char* text, const char* pattern);
const wchar_t* WideStrStr(const wchar_t* text, const wchar_t* pattern);
// Each character pair compared with bit 0x20 set on both sides, as StrCaseStr does; never
// reads past the text's terminator.
const wchar_t* WideStrCaseStr(const wchar_t* text, const wchar_t* pattern);

// --- Equality tests ---

bool StrEqual(const char* a, const char* b);
// True when the first n pairs agree or both texts end together before n; true for n == 0.
bool StrNEqual(const char* a, const char* b, uint64_t n);
// Compares text[start, start + count) (cut at the text's end) with other. False when start lies
// beyond the text.
bool SubstrEqual(const std::string& text, uint64_t start, uint64_t count,
                 const std::string& other);
bool WideStrEqual(const wchar_t* a, const wchar_t* b);
bool WideStrNEqual(const wchar_t* a, const wchar_t* b, uint64_t n);
// As WideStrNEqual with 'A'..'Z' folded; characters above 0x7F compare exactly. True for n == 0.
bool WideStrNEqualNoCase(const wchar_t* a, const wchar_t* b, uint64_t n);
bool WideStrEqualNoCase(const wchar_t* a, const wchar_t* b);

// --- Case changes and replacement, in place ---

void StrToUpperInPlace(char* text);
void WideStrToLowerInPlace(wchar_t* text);
void WideStrToUpperInPlace(wchar_t* text);
// Over exactly count characters, zero characters included.
void WideMemToLower(wchar_t* buffer, uint64_t count);
void WideMemToUpper(wchar_t* buffer, uint64_t count);
// Over every byte of the string's length, zero bytes included.
void MakeUpper(std::string& text);
void MakeLower(std::string& text);
// Every from before the terminator becomes to; a from of 0 changes nothing. The length is taken
// first, so a to of 0 turns every match into a zero.
void WideStrReplaceChar(wchar_t* text, wchar_t from, wchar_t to);

// --- Formatting and defaults ---

// vswprintf into buffer. Returns the number of characters written (a zero follows them), or a
// negative value when the text needs more than size - 1 characters or the format fails; a text
// that does not fit is an error, not a cut text, and then leaves buffer holding an empty text.
int32_t WideFormatText(wchar_t* buffer, uint64_t size, const wchar_t* format, ...);

// value when it is not null and not empty, else fallback (REQUIRES: fallback not null).
std::wstring ValueOrDefault(const wchar_t* value, const wchar_t* fallback);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_TEXT_FUNCTIONS_H_
