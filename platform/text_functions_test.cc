/*
 * Runs the text functions over small tables and fixed buffers, comparing the returned value and,
 * for functions that write, what was left in memory. Several buffers are filled with '#' or carry
 * a marker behind the writable part, so that a write too far or a missing write shows. The
 * substring and counted equality tests drive narrow and wide functions from one table, making the
 * second text by copying character by character. The tests share no state, so their order does not
 * matter.
 */
#include "platform/text_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fennrick {
namespace {

TEST(TextLengthTest, BoundedAndUnboundedLengths) {
  // The 'c' behind the zero shows that the scan stops at the zero and does not count on to the
  // maximum.
  const char bytes[] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(2u, StrNLen(bytes, 4));
  EXPECT_EQ(1u, StrNLen(bytes, 1)) << "no zero within the maximum";
  EXPECT_EQ(0u, StrNLen(bytes, 0));
  const wchar_t wide[] = {L'a', L'b', L'c', 0};
  EXPECT_EQ(3u, WideStrNLen(wide, 10));
  EXPECT_EQ(2u, WideStrNLen(wide, 2));
  EXPECT_EQ(0u, WideStrNLen(wide, 0));
  EXPECT_EQ(4u, U16StrLen(u"p/\u00e9x"));
  EXPECT_EQ(0u, U16StrLen(u""));
}

TEST(TextLengthTest, WideMemSetAndMemChrCoverExactlyCount) {
  wchar_t buffer[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(buffer, WideMemSet(buffer, L'x', 3));
  // The length is given because the last two characters still hold 1 and no zero follows them.
  EXPECT_EQ(std::wstring(L"xxx\1\1", 5), std::wstring(buffer, 5));
  EXPECT_EQ(buffer + 3, WideMemChr(buffer, 1, 5));
  EXPECT_EQ(nullptr, WideMemChr(buffer, 1, 3)) << "match just beyond the count";
  EXPECT_EQ(nullptr, WideMemChr(buffer, L'x', 0));
}

TEST(BoundedCopyTest, StrLCatCases) {
  struct Case {
    const char* name;
    std::string destination;  // first bytes of an 8-byte buffer filled with '#'
    bool terminated;
    const char* source;
    uint64_t size;
    uint64_t expectedResult;
    std::string expectedText;  // the buffer's text afterwards (for unterminated: its 8 bytes)
  };
  // The result is the length found plus the full source length: "ab" with "cdefgh" and size 6
  // gives 2 + 6 = 8, while 3 characters and a zero are stored. Where the first 4 bytes hold no
  // zero, the size takes the place of the length, 4 + 2 = 6, and with size 0 the sum is 0 + 2.
  const Case cases[] = {
      {"fits", "ab", true, "cd", 8, 4, "abcd"},
      {"cut to size - 1", "ab", true, "cdefgh", 6, 8, "abcde"},
      {"destination fills size exactly", "abcde", true, "xy", 6, 7, "abcde"},
      {"no zero within size writes nothing", "abcdefgh", false, "xy", 4, 6, "abcdefgh"},
      {"size 0 writes nothing", "ab", true, "xy", 0, 2, "ab"},
  };
  for (const Case& c : cases) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    memcpy(buffer, c.destination.data(), c.destination.size());
    if (c.terminated) buffer[c.destination.size()] = 0;
    EXPECT_EQ(c.expectedResult, StrLCat(buffer, c.source, c.size)) << c.name;
    // Without a terminator the buffer cannot be read as a text, so all 8 bytes are compared.
    const std::string after = c.terminated ? std::string(buffer) : std::string(buffer, 8);
    EXPECT_EQ(c.expectedText, after) << c.name;
  }
}

TEST(BoundedCopyTest, WideAndUtf16CopiesAndConcatenation) {
  wchar_t wide[6];
  EXPECT_EQ(7u, WideStrLCopy(wide, L"abcdefg", 6));
  EXPECT_EQ(std::wstring(L"abcde"), wide);
  wide[0] = L'#';
  EXPECT_EQ(3u, WideStrLCopy(wide, L"xyz", 0));
  EXPECT_EQ(L'#', wide[0]) << "size 0 writes nothing";

  char16_t units[4];
  EXPECT_EQ(5u, U16StrLCopy(units, u"abcde", 4));
  EXPECT_EQ(std::u16string(u"abc"), units);

  wchar_t joined[6] = L"ab";
  // 2 + 4 = 6 equals the size, which already means cut, because the zero needs a place too.
  EXPECT_EQ(6u, WideStrLCat(joined, L"cdef", 6));
  EXPECT_EQ(std::wstring(L"abcde"), joined);
  wchar_t full[3] = {L'a', L'b', L'c'};
  EXPECT_EQ(5u, WideStrLCat(full, L"xy", 3));
  EXPECT_EQ(L'c', full[2]) << "no zero within size: nothing written";

  wchar_t cat[8] = L"ab";
  EXPECT_EQ(cat, WideStrNCat(cat, L"cdef", 2));
  EXPECT_EQ(std::wstring(L"abcd"), cat);
  WideStrNCat(cat, L"e", 5);
  EXPECT_EQ(std::wstring(L"abcde"), cat) << "stops at the source's terminator";
}

TEST(BoundedCopyTest, WideStrCopyByCapacity) {
  struct Case {
    const char* name;
    uint64_t capacity;
    std::wstring expected;  // text afterwards; the buffer starts as "####"
  };
  const Case cases[] = {
      {"capacity 0 writes nothing", 0, L"####"},
      {"capacity 1 gives empty text", 1, L""},
      {"cut to capacity - 1", 3, L"ab"},
      {"whole source", 5, L"abc"},
  };
  for (const Case& c : cases) {
    // The last element starts as 0 so that the buffer still reads as a text when capacity 0 leaves
    // it alone.
    wchar_t buffer[5] = {L'#', L'#', L'#', L'#', 0};
    EXPECT_EQ(buffer, WideStrCopy(buffer, c.capacity, L"abc")) << c.name;
    EXPECT_EQ(c.expected, buffer) << c.name;
  }
}

TEST(BoundedCopyTest, CopyWideStringFieldPadsWithZeros) {
  struct Case {
    const char* name;
    const wchar_t* source;
    uint64_t count;
    std::wstring expected;  // all 6 characters of the field
  };
  const Case cases[] = {
      {"short text padded", L"ab", 10, std::wstring(L"ab\0\0\0\0", 6)},
      {"long text fills without terminator", L"abcdefgh", 10, L"abcdef"},
      {"count limits the copy", L"abcdef", 3, std::wstring(L"abc\0\0\0", 6)},
      {"count 0 gives zeros", L"abc", 0, std::wstring(6, L'\0')},
  };
  for (const Case& c : cases) {
    // The field is the first 6 characters; the '!' behind it must survive both the copy and the
    // padding.
    wchar_t field[7] = {L'#', L'#', L'#', L'#', L'#', L'#', L'!'};
    EXPECT_EQ(field, CopyWideStringField(field, 6, c.source, c.count)) << c.name;
    EXPECT_EQ(c.expected, std::wstring(field, 6)) << c.name;
    EXPECT_EQ(L'!', field[6]) << c.name << ": wrote past the field";
  }
  wchar_t untouched[1] = {L'#'};
  CopyWideStringField(untouched, 0, L"abc", 3);
  EXPECT_EQ(L'#', untouched[0]) << "size 0 writes nothing";
}

TEST(BoundedCopyTest, StrDupCopiesWithTerminator) {
  const char original[] = "copy me";
  std::unique_ptr<char[]> copy = StrDup(original);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(original, copy.get());
  EXPECT_STREQ(original, copy.get());
  EXPECT_STREQ("", StrDup("").get());
}

TEST(CharacterSearchTest, Cases) {
  // The slashes are at 1 and 3, the byte 0xE9 at 4 and the terminator at 5.
  const char text[] = "a/b/\xE9";
  EXPECT_EQ(text + 5, StrChr(text, 0)) << "0 gives the terminator";
  EXPECT_EQ(text + 1, StrChr(text, '/'));
  EXPECT_EQ(nullptr, StrChr(text, 0xE9)) << "a high byte reads as negative";
  // Cast to int8_t, 0xE9 is -23, the value StrChr reads from the text. StrRChr below takes 0xE9
  // itself because it compares unsigned low bytes.
  EXPECT_EQ(text + 4, StrChr(text, static_cast<int8_t>(0xE9)));
  EXPECT_EQ(nullptr, StrChr(text, 'z'));
  EXPECT_EQ(text + 3, StrRChr(text, '/'));
  EXPECT_EQ(text + 4, StrRChr(text, 0xE9)) << "low 8 bits compared";
  EXPECT_EQ(nullptr, StrRChr(text, 0));
  EXPECT_EQ(nullptr, StrRChr(text, 0x100)) << "low 8 bits are 0";
  EXPECT_EQ(nullptr, StrRChr("", '/'));

  const wchar_t wide[] = L"a/b/c";
  EXPECT_EQ(wide + 5, WideStrChr(wide, 0));
  EXPECT_EQ(wide + 1, WideStrChr(wide, L'/'));
  EXPECT_EQ(nullptr, WideStrChr(wide, L'z'));
  EXPECT_EQ(wide + 3, WideStrRChr(wide, L'/'));
  EXPECT_EQ(nullptr, WideStrRChr(wide, 0));
  EXPECT_EQ(nullptr, WideStrRChr(L"", L'/'));
}

TEST(SubstringSearchTest, ExactAndBit20Folding) {
  struct Case {
    const char* name;
    const wchar_t* text;
    const wchar_t* pattern;
    int exactAt;  // -1: null
    int foldedAt;
  };
  // The two columns differ where bit 0x20 decides: '[' and '{', or 0xC9 and 0xE9, become equal
  // once it is set. In the "Steam" row the pattern has a space where the text has its terminator,
  // and those two would become equal as well, so the search has to stop at the terminator first.
  const Case cases[] = {
      {"found", L"game.bin", L".bin", 4, 4},
      {"letter case", L"Steam DRM", L"steam drm", -1, 0},
      {"bracket folds to brace", L"a[b]", L"{b}", -1, 1},
      {"empty pattern", L"abc", L"", -1, -1},
      {"empty text", L"", L"a", -1, -1},
      {"pattern runs past the text's end", L"Steam", L"steam drm", -1, -1},
      {"first of two", L"abab", L"ab", 0, 0},
      {"beyond ASCII differing in bit 0x20", L"\u00c9", L"\u00e9", -1, 0},
  };
  for (const Case& c : cases) {
    const wchar_t* exact = WideStrStr(c.text, c.pattern);
    EXPECT_EQ(c.exactAt, exact ? exact - c.text : -1) << c.name;
    const wchar_t* folded = WideStrCaseStr(c.text, c.pattern);
    EXPECT_EQ(c.foldedAt, folded ? folded - c.text : -1) << c.name << " (folded)";

    const std::string narrowText(c.text, c.text + wcslen(c.text));
    const std::string narrowPattern(c.pattern, c.pattern + wcslen(c.pattern));
    // The narrow copy holds one byte for each character, so just the rows in ASCII are repeated
    // with StrStr.
    if (narrowText.find('\xC9') != std::string::npos) continue;
    const char* narrow = StrStr(narrowText.c_str(), narrowPattern.c_str());
    EXPECT_EQ(c.exactAt, narrow ? narrow - narrowText.c_str() : -1) << c.name << " (narrow)";
  }
}

TEST(EqualityTest, NarrowAndWideCounted) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    uint64_t n;
    bool equal;
    bool nEqual;
    bool nEqualNoCase;
  };
  // n decides the prefix row: the first 4 pairs of "base.bin" and "base" agree, though the whole
  // texts differ. With "bas" the fourth pair is a zero against 'e', which counts as a difference.
  const Case cases[] = {
      {"same", "base", "base", 4, true, true, true},
      {"letter case", "BASE", "base", 4, false, false, true},
      {"prefix within n", "base.bin", "base", 4, false, true, true},
      {"one ends before n", "bas", "base", 4, false, false, false},
      {"both end together before n", "ab", "ab", 10, true, true, true},
      {"count 0", "abc", "xyz", 0, false, true, true},
      {"brackets are not letters", "[", "{", 1, false, false, false},
      {"difference after n", "abcX", "abcY", 3, false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, StrEqual(c.a, c.b)) << c.name;
    EXPECT_EQ(c.nEqual, StrNEqual(c.a, c.b, c.n)) << c.name;
    const std::wstring a(c.a, c.a + strlen(c.a));
    const std::wstring b(c.b, c.b + strlen(c.b));
    EXPECT_EQ(c.equal, WideStrEqual(a.c_str(), b.c_str())) << c.name;
    EXPECT_EQ(c.nEqual, WideStrNEqual(a.c_str(), b.c_str(), c.n)) << c.name;
    EXPECT_EQ(c.nEqualNoCase, WideStrNEqualNoCase(a.c_str(), b.c_str(), c.n)) << c.name;
  }
  EXPECT_TRUE(WideStrEqualNoCase(L"Base.BIN", L"base.bin"));
  EXPECT_FALSE(WideStrEqualNoCase(L"base", L"base.bin"));
  EXPECT_FALSE(WideStrEqualNoCase(L"\u00c9", L"\u00e9")) << "only A to Z fold";
}

TEST(EqualityTest, SubstrEqualCases) {
  struct Case {
    const char* name;
    uint64_t start;
    uint64_t count;
    const char* other;
    bool expected;
  };
  // A start of 6 equals the length and gives an empty part, equal to ""; a start of 7 is false
  // even against "". A count of 10 from 4 is cut to "ef".
  const Case cases[] = {
      {"middle part", 2, 3, "cde", true},
      {"count reaches beyond the text", 4, 10, "ef", true},
      {"cut part is shorter than other", 4, 10, "efg", false},
      {"start at the end gives empty part", 6, 2, "", true},
      {"start beyond the text", 7, 1, "", false},
      {"different bytes", 0, 2, "ax", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SubstrEqual("abcdef", c.start, c.count, c.other)) << c.name;
  }
}

TEST(CaseChangeTest, OnlyAsciiLettersChange) {
  // 0xE9 is a letter in Latin-1 but lies outside 'a'..'z', so it stays as it is.
  char narrow[] = "Ab-z\xE9[";
  StrToUpperInPlace(narrow);
  EXPECT_STREQ("AB-Z\xE9[", narrow);

  wchar_t wide[] = L"Ab-Z\u00e9";
  WideStrToLowerInPlace(wide);
  EXPECT_EQ(std::wstring(L"ab-z\u00e9"), wide);
  WideStrToUpperInPlace(wide);
  EXPECT_EQ(std::wstring(L"AB-Z\u00e9"), wide);

  wchar_t counted[] = {L'a', 0, L'b', L'c'};
  // Count 3 covers the zero and the 'b' but not the 'c', which must stay in lower case.
  WideMemToUpper(counted, 3);
  EXPECT_EQ(std::wstring(L"A\0Bc", 4), std::wstring(counted, 4)) << "zeros do not stop it";
  WideMemToLower(counted, 4);
  EXPECT_EQ(std::wstring(L"a\0bc", 4), std::wstring(counted, 4));

  // The explicit length keeps the zero and the 'q' behind it in the string.
  std::string text("aZ\0q", 4);
  MakeUpper(text);
  EXPECT_EQ(std::string("AZ\0Q", 4), text);
  MakeLower(text);
  EXPECT_EQ(std::string("az\0q", 4), text);
}

TEST(CaseChangeTest, WideStrReplaceChar) {
  wchar_t path[] = L"a\\b\\c";
  WideStrReplaceChar(path, L'\\', L'/');
  EXPECT_EQ(std::wstring(L"a/b/c"), path);
  WideStrReplaceChar(path, 0, L'x');
  EXPECT_EQ(std::wstring(L"a/b/c"), path) << "from 0 changes nothing";
  // The slashes are at 1 and 3; a loop that looked for the terminator as it went would stop at the
  // zero just written at 1 and miss the slash at 3.
  WideStrReplaceChar(path, L'/', 0);
  EXPECT_EQ(std::wstring(L"a\0b\0c", 5), std::wstring(path, 5)) << "length taken first";
}

TEST(WideFormatTextTest, FitsOrFails) {
  wchar_t buffer[8];
  EXPECT_EQ(4, WideFormatText(buffer, 8, L"{%u}", 42u));
  EXPECT_EQ(std::wstring(L"{42}"), buffer);
  EXPECT_EQ(7, WideFormatText(buffer, 8, L"%ls", L"1234567")) << "exactly size - 1";
  // "{100000}" has 8 characters, and the terminator would need a ninth place.
  EXPECT_LT(WideFormatText(buffer, 8, L"{%u}", 100000u), 0) << "needs 8 characters";
  EXPECT_EQ(std::wstring(), buffer) << "a failed text leaves an empty buffer";
  // With size 0 there is no place even for a zero, so the negative result is the only sign of
  // failure.
  EXPECT_LT(WideFormatText(buffer, 0, L"x"), 0);
}

TEST(WideValueOrDefaultTest, Cases) {
  EXPECT_EQ(L"fallback", ValueOrDefault(nullptr, L"fallback"));
  EXPECT_EQ(L"fallback", ValueOrDefault(L"", L"fallback"));
  EXPECT_EQ(L"value", ValueOrDefault(L"value", L"fallback"));
}

}  // namespace
}  // namespace fennrick
