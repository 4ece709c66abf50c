// Conversions between the tool's three text types: std::string holds UTF-8, std::wstring holds
// UTF-32 and std::u16string holds UTF-16LE. None of them reports failure to its caller.
#ifndef FENNRICK_PLATFORM_TEXT_ENCODING_H_
#define FENNRICK_PLATFORM_TEXT_ENCODING_H_

#include <cstddef>
#include <string>

namespace fennrick {

// iconv conversions over the whole input, embedded zero characters included. An empty input
// gives an empty result. Invalid input (malformed or truncated UTF-8, an unpaired surrogate, a
// wide character that is no Unicode scalar value) gives a fixed error text in place of the
// result, so a path that failed to convert simply names no existing file:
//   wchar_to_utf8:  "W2U8_ERROR"
//   utf8_to_wchar:  L"U82W_ERROR"
//   wchar_to_utf16: u"wchar_to_utf16 iconv_open ERROR " or u"wchar_to_utf16 iconv ERROR "
//   utf16_to_wchar: L"utf16_to_wchar iconv_open ERROR " or L"utf16_to_wchar iconv ERROR ",
//                   each followed by the system's text for the error number.
// No byte-order mark is written or expected.
std::string wchar_to_utf8(const std::wstring& text);
std::wstring utf8_to_wchar(const std::string& text);
std::u16string wchar_to_utf16(const std::wstring& text);
std::wstring utf16_to_wchar(const std::u16string& text);

// The same conversions for callers that must never take an error text for a path or a name:
// true with the converted text in `result`, or false with `result` empty when the input is not
// valid (or no converter can be opened). An empty input gives true and an empty result.
bool wchar_to_utf8(const std::wstring& text, std::string& result);
bool utf8_to_wchar(const std::string& text, std::wstring& result);
bool wchar_to_utf16(const std::wstring& text, std::u16string& result);
bool utf16_to_wchar(const std::u16string& text, std::wstring& result);

// True when utf8_to_wchar accepts `text`: well-formed UTF-8 of Unicode scalar values.
bool IsValidUtf8(const std::string& text);

// The C library's mbstowcs / wcstombs in the current locale, with the arguments in the order
// destination, capacity, source. The result is passed on unchanged, the error value
// static_cast<size_t>(-1) included; on error the destination may lack a terminating zero.
size_t MbsToWcs(wchar_t* destination, size_t capacity, const char* source);
size_t WcsToMbs(char* destination, size_t capacity, const wchar_t* source);

// Locale-dependent conversions (the "C" locale converts only 7-bit characters). Each stops at
// the first zero inside its input. A text the locale cannot convert gives an empty result.
std::wstring NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::wstring& text);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_TEXT_ENCODING_H_
