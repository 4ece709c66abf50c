/*
 * Checks the token reader, the space escaper and the slice functions against tables of named
 * cases. Buffers are filled with '#' beforehand and are larger than the size passed on, so a write
 * past the limit or an unexpected terminator shows up as a changed byte. The slice cases run
 * through both the text and the byte form, and separate tests cover repeated reads, late starts
 * and patterns holding a zero.
 */
#include "platform/text_tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fennrick {
namespace {

// The first character goes in the low byte, so this is 0x203A for ": ".
constexpr uint16_t kColonBlank = ':' | (' ' << 8);
constexpr uint16_t kLineEnd = 0x0A0D;  // "\r\n"

TEST(ReadTokenTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    uint16_t delimiter;
    size_t size;
    bool expected;
    std::string token;  // buffer contents (terminated on success; copied bytes otherwise)
    size_t cursorAdvance;
  };
  // With size 3 only "ke" fits, yet the cursor still advances 5, past the whole "key: ". For "ab;"
  // the match is at index 2 and the cursor stops at 3, on the terminator.
  const Case cases[] = {
      {"token and cursor at the value", "key: value", kColonBlank, 16, true, "key", 5},
      {"buffer of 3 keeps two characters", "key: value", kColonBlank, 3, true, "ke", 5},
      {"buffer of 1 gives an empty token", "key: value", kColonBlank, 1, true, "", 5},
      {"no delimiter", "key value", kColonBlank, 16, false, "key value", 0},
      {"half a delimiter at the end", "key:", kColonBlank, 16, false, "key:", 0},
      {"carriage return and line feed", "line\r\nnext", kLineEnd, 16, true, "line", 6},
      {"lone line feed is no delimiter", "a\nb\r\n", kLineEnd, 16, true, "a\nb", 5},
      {"empty token", ": rest", kColonBlank, 16, true, "", 2},
      {"second byte 0 matches the last character and stays on the terminator", "ab;",
       static_cast<uint16_t>(';'), 16, true, "ab", 3},
      {"size 0 writes nothing", "key: value", kColonBlank, 0, false, "", 0},
  };
  for (const Case& c : cases) {
    // The largest size used is 16, which leaves buffer[16] as a guard byte.
    char buffer[17];
    memset(buffer, '#', sizeof buffer);
    const char* cursor = c.text;
    EXPECT_EQ(c.expected, ReadToken(cursor, c.delimiter, buffer, c.size)) << c.name;
    EXPECT_EQ(c.text + c.cursorAdvance, cursor) << c.name;
    if (c.expected) {
      EXPECT_EQ(c.token, std::string(buffer)) << c.name;
    } else {
      // A failed read leaves no terminator, so the comparison takes exactly as many bytes as the
      // case expects.
      EXPECT_EQ(c.token, std::string(buffer, c.token.size())) << c.name;
      EXPECT_EQ('#', buffer[c.token.size()]) << c.name << ": no terminator on failure";
    }
    EXPECT_EQ('#', buffer[c.size == 0 ? 0 : c.size]) << c.name << ": wrote past the buffer";
  }
}

TEST(ReadTokenTest, ReadsSuccessiveTokens) {
  const char* cursor = "a: b: c";
  char buffer[8];
  ASSERT_TRUE(ReadToken(cursor, kColonBlank, buffer, sizeof buffer));
  EXPECT_STREQ("a", buffer);
  ASSERT_TRUE(ReadToken(cursor, kColonBlank, buffer, sizeof buffer));
  EXPECT_STREQ("b", buffer);
  // No delimiter follows "c", so the read fails and the cursor stays; the caller can still take
  // the last piece from there.
  EXPECT_FALSE(ReadToken(cursor, kColonBlank, buffer, sizeof buffer));
  EXPECT_STREQ("c", cursor);
}

TEST(EscapeSpacesTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    size_t size;
    std::string expected;
  };
  // For "a b", size 4 has room for 'a', the backslash and the space, and 'b' is dropped; size 3
  // ends after the backslash.
  const Case cases[] = {
      {"space escaped", "a b", 8, "a\\ b"},
      {"escape cut keeps its backslash", "a b", 3, "a\\"},
      {"escape fits exactly", "a b", 4, "a\\ "},
      {"size 1 gives empty text", "a b", 1, ""},
      {"text cut", "abcdef", 4, "abc"},
      {"no spaces", "abc", 8, "abc"},
      {"two spaces", "  ", 8, "\\ \\ "},
  };
  for (const Case& c : cases) {
    char buffer[9];
    memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(EscapeSpaces(buffer, c.size, c.text)) << c.name;
    EXPECT_EQ(c.expected, std::string(buffer)) << c.name;
    EXPECT_EQ('#', buffer[c.size]) << c.name << ": wrote past the buffer";
  }
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_FALSE(EscapeSpaces(buffer, 0, "a"));
  EXPECT_EQ('#', buffer[0]);
  EXPECT_FALSE(EscapeSpaces(buffer, 4, nullptr));
  EXPECT_FALSE(EscapeSpaces(nullptr, 4, "a"));
}

// Copies by iterator, so embedded zeros survive and "\xE9" becomes the byte 0xE9 even where char
// is signed.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SliceBeforeTest, Cases) {
  struct Case {
    const char* name;
    std::string data;
    std::string pattern;
    size_t start;
    std::string expected;
  };
  // An empty result can mean no match or a match right at start. In "abc=def" the 'f' is at 6 and
  // 6 + 1 is not below 7, so it does not count; "=d" from 3 in "abc=d" uses up both remaining
  // bytes and is turned down before the search.
  const Case cases[] = {
      {"before the pattern", "abc=def", "=", 0, "abc"},
      {"match needs a byte after it", "abc=def", "f", 0, ""},
      {"longer pattern", "abc==def", "==", 0, "abc"},
      {"first of two matches", "a=b=c", "=", 0, "a"},
      {"no match", "abcdef", "#", 0, ""},
      {"byte above 0x7F", "ab\xE9z", "\xE9", 0, "ab"},
      {"empty pattern matches at once", "abc", "", 0, ""},
      {"start skips an earlier match", "a=b=c", "=", 2, "b"},
      {"match right at start", "a=b=c", "=", 1, ""},
      {"start at the end", "abc", "", 3, ""},
      {"start beyond the data", "abc", "b", 10, ""},
      {"pattern reaches the end from start", "abc=d", "=d", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.expected), SliceBeforeText(Bytes(c.data), c.pattern.c_str(), c.start))
        << c.name;
    EXPECT_EQ(Bytes(c.expected), SliceBeforeBytes(Bytes(c.data), Bytes(c.pattern), c.start))
        << c.name << " (bytes)";
  }
}

TEST(SliceBeforeTest, LaterStartStaysWithinData) {
  // The match lies near the end and far from the beginning; the slice must still end at it.
  const std::vector<uint8_t> data = Bytes("0123456789=x");
  // The '=' is at 10, so the slice covers indices 8 and 9.
  const std::vector<uint8_t> slice = SliceBeforeText(data, "=", 8);
  EXPECT_EQ(Bytes("89"), slice);
}

TEST(SliceBeforeTest, BytePatternMayHoldZero) {
  const std::vector<uint8_t> data = {'a', 0, 'b', 0, 'c', 'd'};
  // The zero at 1 is followed by 'b', so the match is at 3, with 'd' left behind it. The explicit
  // length 3 keeps the zero in the expected text. The text form could not take this pattern, as
  // strlen would give 0.
  EXPECT_EQ(Bytes(std::string("a\0b", 3)), SliceBeforeBytes(data, {0, 'c'}, 0));
}

}  // namespace
}  // namespace fennrick
