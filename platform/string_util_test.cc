/*
 * Exercises each text helper mostly through tables of named rows, with SCOPED_TRACE adding the
 * row's name to a failure. Functions that write get a fresh local buffer or string per case. Where
 * a bounded copy is tested, the buffer is first filled with a marker byte, so both missing writes
 * and writes past the limit show up. Results that may contain zero bytes are compared as
 * std::string objects of explicit length, because a C-string comparison would stop at the first
 * zero.
 */
#include "platform/string_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fennrick {
namespace {

TEST(StringUtilTest, WideStrLen) {
  EXPECT_EQ(WideStrLen(L""), 0u);
  EXPECT_EQ(WideStrLen(L"base"), 4u);
  // The escape is one character outside the 16-bit range. It fills a single 32-bit wchar_t, so
  // with the 'x' the count is 2; a 16-bit wchar_t would need a surrogate pair and give 3.
  EXPECT_EQ(WideStrLen(L"\U0001F600x"), 2u);
  const wchar_t stopped[] = {L'a', L'b', 0, L'c', 0};
  EXPECT_EQ(WideStrLen(stopped), 2u);
}

TEST(StringUtilTest, StrEqualNoCaseFoldsOnlyAsciiLetters) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  };
  // The bracket, at-sign and non-ASCII rows each hold bytes that differ only in bit 0x20, such as
  // 0x5B and 0x7B or 0xA9 and 0x89. They would wrongly compare equal if folding merely set that
  // bit.
  const Row rows[] = {
      {"same word in capitals", "base", "BASE", true},
      {"mixed case", "BaSe", "bAsE", true},
      {"both empty", "", "", true},
      {"longer text that begins with it", "base", "based", false},
      {"shorter text", "based", "base", false},
      {"empty against text", "", "a", false},
      {"bracket and brace differ", "[", "{", false},
      {"at and backquote differ", "@", "`", false},
      {"non-ascii bytes compared exactly", "\xc3\xa9", "\xc3\x89", false},
      {"identical non-ascii", "\xc3\xa9", "\xc3\xa9", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StrEqualNoCase(row.a, row.b), row.equal);
  }
}

TEST(StringUtilTest, StrNEqualNoCase) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    uint64_t n;
    bool equal;
  };
  // In the first row the count of 4 stops before ';' would meet the terminator of "true", so the
  // word matches although the texts differ in length. In the second, the fourth pair is a
  // terminator against 'e', which makes the result false inside the count.
  const Row rows[] = {
      {"capital word then semicolon", "TRUE;", "true", 4, true},
      {"only three of the letters", "TRU", "true", 4, false},
      {"count of zero", "abc", "xyz", 0, true},
      {"differs after the count", "abcX", "ABCY", 3, true},
      {"differs within the count", "abX", "ABY", 3, false},
      {"both end before the count", "ab", "AB", 10, true},
      {"one ends before the other", "ab", "abc", 10, false},
      {"false word", "False ", "false", 5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StrNEqualNoCase(row.a, row.b, row.n), row.equal);
  }
}

TEST(StringUtilTest, StrToLowerInPlaceFoldsOnlyAsciiCapitals) {
  // '@' and '[' are the direct neighbours of 'A' and 'Z', so an off-by-one in the range test would
  // change them. The text is an array because writing to a string literal is undefined.
  char text[] = "Search_Options[AZ]@\xc3\x89";
  StrToLowerInPlace(text);
  EXPECT_STREQ(text, "search_options[az]@\xc3\x89");
  char empty[] = "";
  StrToLowerInPlace(empty);
  EXPECT_STREQ(empty, "");
}

TEST(StringUtilTest, StrCaseStrFoldsBit0x20) {
  struct Row {
    const char* name;
    const char* text;
    const char* pattern;
    long offset;  // -1: no match
  };
  // In the overlapping row, the attempt at offset 0 matches "aa" and then fails on the third
  // letter. The search must resume at offset 1, not after the matched part, or the match there
  // would be skipped.
  const Row rows[] = {
      {"lower-case words in text", "our steam drm build", "Steam DRM", 4},
      {"match at start", "DENUVO", "denuvo", 0},
      {"match at end", "xx Themida", "THEMIDA", 3},
      {"first of two matches", "abab", "b", 1},
      {"empty text", "", "a", -1},
      {"empty pattern", "abc", "", -1},
      {"bracket matches brace", "{x}", "[X]", 0},
      {"pattern longer than text", "ab", "abc", -1},
      {"not present", "Generic", "Arxan", -1},
      {"overlapping retry", "aaab", "aab", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* found = StrCaseStr(row.text, row.pattern);
    if (row.offset < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      // Comparing addresses shows that the result points into the given text, at the expected
      // occurrence.
      EXPECT_EQ(found, row.text + row.offset);
    }
  }
}

TEST(StringUtilTest, StrCaseStrReadsNothingBeyondTheTextsTerminator) {
  // An allocation of exactly the text's size lets the address sanitizer catch any over-read.
  const std::string word = "steam";
  std::unique_ptr<char[]> text(new char[word.size() + 1]);
  memcpy(text.get(), word.c_str(), word.size() + 1);
  // The pattern has a space exactly where the text ends. Space is 0x20, and so is a terminator
  // with bit 0x20 set, so this pair would pass as equal if the text's end were not tested first.
  EXPECT_EQ(StrCaseStr(text.get(), "Steam DRM"), nullptr);
}

TEST(StringUtilTest, StrReplaceChar) {
  char path[] = "dir\\sub\\name.bin";
  StrReplaceChar(path, '\\', '/');
  EXPECT_STREQ(path, "dir/sub/name.bin");

  char unchanged[] = "abc";
  StrReplaceChar(unchanged, '\0', 'x');
  EXPECT_STREQ(unchanged, "abc");

  // The length is taken first, so a to of 0 clears every match, not only the first.
  char cleared[] = "a-b-c";
  StrReplaceChar(cleared, '-', '\0');
  // sizeof minus 1 leaves out the array's own terminator, so the five bytes compared include both
  // written zeros.
  EXPECT_EQ(std::string(cleared, sizeof cleared - 1), std::string("a\0b\0c", 5));
}

TEST(StringUtilTest, U16StrRChrAndReplaceChar) {
  const char16_t path[] = u"dir/sub/name.bin";
  EXPECT_EQ(U16StrRChr(path, u'/'), path + 7);
  EXPECT_EQ(U16StrRChr(u"name.bin", u'/'), nullptr);
  EXPECT_EQ(U16StrRChr(u"", u'/'), nullptr);
  // Unlike strrchr, a search for 0 gives null, not the position of the terminator.
  EXPECT_EQ(U16StrRChr(path, 0), nullptr);

  char16_t mixed[] = u"a\\b\\c";
  U16StrReplaceChar(mixed, u'\\', u'/');
  EXPECT_EQ(std::u16string(mixed), u"a/b/c");
  U16StrReplaceChar(mixed, 0, u'x');
  EXPECT_EQ(std::u16string(mixed), u"a/b/c");
  char16_t empty[] = u"";
  U16StrReplaceChar(empty, u'a', u'b');
  EXPECT_EQ(empty[0], 0);
}

TEST(StringUtilTest, CopyStringFieldFillsAFixedField) {
  struct Row {
    const char* name;
    std::string source;
    size_t count;
    std::string expected;  // the 64 bytes of the field
  };
  const std::string seventy(70, 'r');
  // These rows vary the three things that end the copy: the field size, the count and a zero byte
  // in the source. With a count of three, "CrashPad" gives "Cra" and 61 zeros; with 70 bytes of
  // source, the field is full and has no terminator.
  const Row rows[] = {
      {"ten-byte text", "Reporter10", 10, "Reporter10" + std::string(54, '\0')},
      {"text longer than the field", seventy, seventy.size(), std::string(64, 'r')},
      {"exactly the field size", std::string(64, 'q'), 64, std::string(64, 'q')},
      {"count of three", "CrashPad", 3, "Cra" + std::string(61, '\0')},
      {"count of zero", "CrashPad", 0, std::string(64, '\0')},
      {"stops at a zero byte", std::string("ab\0cd", 5), 5, "ab" + std::string(62, '\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One byte more than the field, as a guard that must keep its marker value.
    char field[65];
    // The filler is not zero, so the zeros expected after the text can only come from the
    // function.
    memset(field, 0x55, sizeof field);
    EXPECT_EQ(CopyStringField(field, 64, row.source.c_str(), row.count), field);
    EXPECT_EQ(std::string(field, 64), row.expected);
    EXPECT_EQ(field[64], 0x55);  // nothing written past the field
  }

  char untouched[4];
  memset(untouched, 0x55, sizeof untouched);
  CopyStringField(untouched, 0, "abc", 3);
  EXPECT_EQ(std::string(untouched, 4), std::string(4, 0x55));
}

TEST(StringUtilTest, StrLCopy) {
  struct Row {
    const char* name;
    const char* source;
    size_t size;
    uint64_t result;
    std::string stored;  // the bytes up to and including the terminator, when size > 0
  };
  // The result tells whether the text was cut: 5 for a size of 4 means it was, while 3 for a size
  // of 4 means it fitted. The explicit lengths keep the terminator in the expected bytes.
  const Row rows[] = {
      {"five bytes into four", "abcde", 4, 5, std::string("abc\0", 4)},
      {"fits exactly", "abc", 4, 3, std::string("abc\0", 4)},
      {"size one", "abc", 1, 3, std::string("\0", 1)},
      {"empty source", "", 4, 0, std::string("\0", 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(StrLCopy(buffer, row.source, row.size), row.result);
    EXPECT_EQ(std::string(buffer, row.stored.size()), row.stored);
    // The first byte beyond the allowed size must be untouched. The sizes in the table stay below
    // 8, so this index is inside the buffer.
    EXPECT_EQ(buffer[row.size], '#');
  }
  char none[2] = {'#', '#'};
  EXPECT_EQ(StrLCopy(none, "abc", 0), 3u);
  EXPECT_EQ(none[0], '#');
}

TEST(StringUtilTest, FormatTextIsBoundedAndReportsTheFullLength) {
  char buffer[8];
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "{%u}", 12u), 4);
  EXPECT_STREQ(buffer, "{12}");
  // Six characters are needed but only three and the terminator fit, so the return value describes
  // the full text and not what was stored.
  EXPECT_EQ(FormatText(buffer, 4, "%s", "abcdef"), 6);
  EXPECT_STREQ(buffer, "abc");
  // With size 0 nothing is written, so a null destination can be used to measure a text first.
  EXPECT_EQ(FormatText(nullptr, 0, "%d", 12345), 5);
}

TEST(StringUtilTest, ReplaceFirst) {
  struct Row {
    const char* name;
    std::string text;
    std::string from;
    std::string to;
    bool found;
    std::string result;
  };
  const Row rows[] = {
      {"only the first of two", "a-b-c", "-", "+", true, "a+b-c"},
      {"not present", "abc", "x", "y", false, "abc"},
      {"empty from goes in front", "abc", "", ">", true, ">abc"},
      {"longer replacement", "x.bin", ".bin", ".cer", true, "x.cer"},
      {"replace by nothing", "aXb", "X", "", true, "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.text;
    EXPECT_EQ(ReplaceFirst(text, row.from, row.to), row.found);
    EXPECT_EQ(text, row.result);
  }

  // Without the escapes this is a run of three backslashes, one of two and a single one.
  std::string runs = "a\\\\\\b\\\\c\\d";
  // Each replacement turns two backslashes into one and so shortens the text by one, which
  // guarantees an end. The runs of three and two need three replacements in total; the next call
  // finds no pair and returns false.
  while (ReplaceFirst(runs, "\\\\", "\\")) {
  }
  EXPECT_EQ(runs, "a\\b\\c\\d");
}

TEST(StringUtilTest, EnsureTrailingSlashNarrowAndWide) {
  struct Row {
    const char* name;
    std::string text;
    std::string result;
  };
  const Row rows[] = {
      {"empty stays empty", "", ""},
      {"slash kept", "game/", "game/"},
      {"backslash kept", "game\\", "game\\"},
      {"slash appended", "game", "game/"},
      {"root", "/", "/"},
      {"inner separators untouched", "a//b", "a//b/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string narrow = row.text;
    EnsureTrailingSlash(narrow);
    EXPECT_EQ(narrow, row.result);
    // Copying char by char into wide characters is a correct conversion here only because the rows
    // are plain ASCII.
    std::wstring wide(row.text.begin(), row.text.end());
    EnsureTrailingSlash(wide);
    EXPECT_EQ(wide, std::wstring(row.result.begin(), row.result.end()));
  }
}

TEST(StringUtilTest, ValueOrDefault) {
  EXPECT_EQ(ValueOrDefault(nullptr, "N/A"), "N/A");
  // An empty text yields the default just as null does, so the result does not tell the two apart.
  EXPECT_EQ(ValueOrDefault("", "N/A"), "N/A");
  EXPECT_EQ(ValueOrDefault("CrashPad", "N/A"), "CrashPad");
}

}  // namespace
}  // namespace fennrick
