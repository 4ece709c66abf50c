/*
 * Runs the iconv conversions, their checked forms and the locale-dependent helpers over tables of
 * literal inputs and results. Valid texts come from one shared table and are converted in both
 * directions. Invalid inputs sit in a table inside their own test, where the plain form must give
 * its error text and the checked form must give false and clear a result that held "stale". The
 * helper tests at the end depend on the process being in the "C" locale, and no test here changes
 * it.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fennrick {
namespace {

using namespace std::string_literals;

// The texts are string objects, not pointers, because rows with embedded zeros need their full
// length: "a\0b\0"s holds four characters, while a pointer to the same literal would be read as
// "a".
struct ValidText {
  const char* name;
  std::wstring wide;
  std::string utf8;
  std::u16string utf16;
};

// Each row: one valid text in all three forms; every conversion between them must agree.
const std::vector<ValidText>& ValidTexts() {
  // The pair for U+1F600 follows from 0x1F600 - 0x10000 = 0xF600: the upper ten bits 0x3D give
  // 0xD83D and the lower ten bits 0x200 give 0xDE00. Literals are split before "b" where that
  // letter would be read as one more hex digit of the escape.
  static const std::vector<ValidText> rows = {
      {"empty", L"", "", u""},
      {"ascii path", L"Ondrafel/Certificates/base.bin", "Ondrafel/Certificates/base.bin",
       u"Ondrafel/Certificates/base.bin"},
      {"two-byte utf8", L"\u00e9", "\xc3\xa9", u"\u00e9"},
      {"three-byte utf8", L"\u6587\u4ef6", "\xe6\x96\x87\xe4\xbb\xb6", u"\u6587\u4ef6"},
      {"last before surrogates", L"\ud7ff", "\xed\x9f\xbf", u"\ud7ff"},
      {"first after surrogates", L"\ue000", "\xee\x80\x80", u"\ue000"},
      {"U+FFFF", L"\uffff", "\xef\xbf\xbf", u"\uffff"},
      {"U+10000 becomes a pair", L"\U00010000", "\xf0\x90\x80\x80", u"\xd800\xdc00"},
      {"emoji becomes a pair", L"a\U0001F600b", "a\xf0\x9f\x98\x80" "b", u"a\xd83d\xde00" "b"},
      {"U+10FFFF", L"\U0010FFFF", "\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
      {"embedded zeros", L"a\0b\0"s, "a\0b\0"s, u"a\0b\0"s},
      {"only a zero", L"\0"s, "\0"s, u"\0"s},
      {"byte-order mark kept as text", L"\ufeffx", "\xef\xbb\xbfx", u"\ufeffx"},
  };
  return rows;
}

TEST(TextEncodingTest, ValidTextsConvertExactlyAndRoundTrip) {
  for (const ValidText& row : ValidTexts()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(wchar_to_utf8(row.wide), row.utf8);
    EXPECT_EQ(utf8_to_wchar(row.utf8), row.wide);
    EXPECT_EQ(wchar_to_utf16(row.wide), row.utf16);
    EXPECT_EQ(utf16_to_wchar(row.utf16), row.wide);
    // The round trips feed in what the first conversion really produced, so a length lost between
    // the two calls shows here.
    EXPECT_EQ(utf8_to_wchar(wchar_to_utf8(row.wide)), row.wide);
    EXPECT_EQ(utf16_to_wchar(wchar_to_utf16(row.wide)), row.wide);

    // The checked forms agree and say so.
    std::string utf8 = "stale";
    std::wstring wide = L"stale";
    std::u16string utf16 = u"stale";
    // The results start with other text, so a checked form that appends, or that leaves the result
    // alone for an empty input, fails.
    EXPECT_TRUE(wchar_to_utf8(row.wide, utf8));
    EXPECT_EQ(utf8, row.utf8);
    EXPECT_TRUE(utf8_to_wchar(row.utf8, wide));
    EXPECT_EQ(wide, row.wide);
    EXPECT_TRUE(wchar_to_utf16(row.wide, utf16));
    EXPECT_EQ(utf16, row.utf16);
    EXPECT_TRUE(utf16_to_wchar(row.utf16, wide));
    EXPECT_EQ(wide, row.wide);
    EXPECT_TRUE(IsValidUtf8(row.utf8));
  }
}

TEST(TextEncodingTest, WideTextThatIsNoScalarValueGivesErrorTexts) {
  struct Row {
    const char* name;
    std::wstring wide;
  };
  // Built with casts, because an escape for a surrogate or for a value above 0x10FFFF does not
  // compile in a literal. 0x110000 is the first value past the range. The valid characters beside
  // some bad ones show that no partial text such as "a" comes back.
  const Row rows[] = {
      {"above U+10FFFF", L"a"s + static_cast<wchar_t>(0x110000)},
      {"high surrogate code point", L"x"s + static_cast<wchar_t>(0xD800) + L"y"},
      {"low surrogate code point", std::wstring(1, static_cast<wchar_t>(0xDFFF))},
      {"negative wide character", std::wstring(1, static_cast<wchar_t>(-1))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(wchar_to_utf8(row.wide), "W2U8_ERROR");
    EXPECT_EQ(wchar_to_utf16(row.wide), u"wchar_to_utf16 iconv ERROR ");
    // The checked forms give no text at all in place of the result.
    std::string utf8 = "stale";
    std::u16string utf16 = u"stale";
    EXPECT_FALSE(wchar_to_utf8(row.wide, utf8));
    EXPECT_EQ(utf8, "");
    EXPECT_FALSE(wchar_to_utf16(row.wide, utf16));
    EXPECT_EQ(utf16, u"");
  }
}

TEST(TextEncodingTest, InvalidUtf8GivesErrorText) {
  struct Row {
    const char* name;
    std::string utf8;
  };
  // Some rows decode to a number and are still invalid: C0 AF gives 0x2F, which fits in one byte,
  // F4 90 80 80 gives 0x110000, and ED A0 80 gives the surrogate 0xD800. "\xc3" is split from "A"
  // because A is a hex digit and would join the escape.
  const Row rows[] = {
      {"byte 0xFF", "ab\xff"},
      {"byte 0xFE alone", "\xfe"},
      {"cut inside a three-byte sequence", "ok\xe2\x82"},
      {"cut inside a four-byte sequence", "\xf0\x9f\x98"},
      {"lone continuation byte", "\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"lead byte followed by ascii", "\xc3" "A"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"encoded surrogate", "\xed\xa0\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8_to_wchar(row.utf8), L"U82W_ERROR");
    std::wstring wide = L"stale";
    EXPECT_FALSE(utf8_to_wchar(row.utf8, wide));
    EXPECT_EQ(wide, L"");
    EXPECT_FALSE(IsValidUtf8(row.utf8));
  }
}

TEST(TextEncodingTest, UnpairedUtf16SurrogateGivesErrorWithSystemText) {
  struct Row {
    const char* name;
    std::u16string utf16;
  };
  const Row rows[] = {
      {"lone high surrogate last", u"name"s + static_cast<char16_t>(0xD83D)},
      {"lone low surrogate", u"a"s + static_cast<char16_t>(0xDE00) + u"b"},
      {"high surrogate then ascii", u""s + static_cast<char16_t>(0xD800) + u"z"},
      {"two high surrogates", std::u16string(2, static_cast<char16_t>(0xDBFF))},
  };
  const std::wstring prefix = L"utf16_to_wchar iconv ERROR ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring result = utf16_to_wchar(row.utf16);
    // This has to be an ASSERT: substr below throws when the result is shorter than the prefix.
    ASSERT_EQ(result.compare(0, prefix.size(), prefix), 0);
    // The system text names whichever error iconv left: an invalid or an incomplete sequence.
    const std::wstring systemText = result.substr(prefix.size());
    EXPECT_TRUE(systemText == NarrowToWide(strerror(EILSEQ)) ||
                systemText == NarrowToWide(strerror(EINVAL)));
    // NarrowToWide gives an empty text when it cannot convert, so two empty texts would satisfy
    // the comparison above; this line rules that out.
    EXPECT_FALSE(systemText.empty());
    std::wstring wide = L"stale";
    EXPECT_FALSE(utf16_to_wchar(row.utf16, wide));
    EXPECT_EQ(wide, L"");
  }
}

TEST(TextEncodingTest, NarrowToWideStopsAtZeroAndGivesNothingForUnconvertibleText) {
  struct Row {
    const char* name;
    std::string narrow;
    std::wstring wide;
  };
  // The tests run in the "C" locale, where only 7-bit characters convert.
  const Row rows[] = {
      {"empty", "", L""},
      {"ascii", "No such file or directory", L"No such file or directory"},
      {"zero in the middle", "ab\0cd"s, L"ab"},
      {"leading zero", "\0x"s, L""},
      {"non-ascii byte", "caf\xc3\xa9", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NarrowToWide(row.narrow), row.wide);
  }
}

TEST(TextEncodingTest, WideToNarrowStopsAtZeroAndGivesNothingForUnconvertibleText) {
  struct Row {
    const char* name;
    std::wstring wide;
    std::string narrow;
  };
  // One character the locale cannot convert empties the whole result: the last row gives "" and
  // not "caf".
  const Row rows[] = {
      {"empty", L"", ""},
      {"ascii", L"Invalid argument", "Invalid argument"},
      {"zero in the middle", L"ab\0cd"s, "ab"},
      {"non-ascii character", L"caf\u00e9", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WideToNarrow(row.wide), row.narrow);
  }
}

TEST(TextEncodingTest, MultibyteWrappersTakeDestinationCapacitySourceAndPassResultOn) {
  wchar_t wide[8];
  // The '#' fill lets the checks tell a stored terminator from a place that was left alone.
  wmemset(wide, L'#', 8);
  EXPECT_EQ(MbsToWcs(wide, 8, "abc"), 3u);
  EXPECT_EQ(std::wstring(wide), L"abc");

  // A capacity smaller than the text stores that many characters and no terminator.
  wmemset(wide, L'#', 8);
  EXPECT_EQ(MbsToWcs(wide, 2, "abc"), 2u);
  EXPECT_EQ(wide[0], L'a');
  EXPECT_EQ(wide[1], L'b');
  EXPECT_EQ(wide[2], L'#');

  // Just the returned value is checked, since a failed conversion may leave no terminator to read
  // up to.
  EXPECT_EQ(MbsToWcs(wide, 8, "\xff"), static_cast<size_t>(-1));

  char narrow[8];
  memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(WcsToMbs(narrow, 8, L"xyz"), 3u);
  EXPECT_STREQ(narrow, "xyz");

  memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(WcsToMbs(narrow, 2, L"xyz"), 2u);
  EXPECT_EQ(narrow[2], '#');

  EXPECT_EQ(WcsToMbs(narrow, 8, L"\u00e9"), static_cast<size_t>(-1));
}

}  // namespace
}  // namespace fennrick
