/*
 * Checks the splitting, cutting and placeholder functions, mostly with tables of named cases whose
 * name is printed when an expectation fails. Where a function has two forms, the same row is run
 * through both, so that they cannot drift apart unnoticed. Rows for empty input, delimiters at the
 * ends and positions outside the text pin down the edges where index arithmetic could go wrong.
 */
#include "platform/text_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennrick {
namespace {

using Parts = std::vector<std::string>;

TEST(ExtractLowBytesTest, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"two whole units", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 5}},
      {"remainder ignored", {1, 2, 3, 4, 5, 6}, {1}},
      {"odd count gives nothing", {1, 2, 3, 4, 5}, {}},
      {"even count below one unit", {1, 2}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    // The old contents show that out is replaced, not appended to, even when the expected result
    // is empty.
    std::vector<uint8_t> out = {9, 9};
    ExtractLowBytes(c.input.data(), c.input.size(), out);
    EXPECT_EQ(c.expected, out) << c.name;
    out = {9, 9};
    ExtractLowBytes(c.input, out);
    EXPECT_EQ(c.expected, out) << c.name << " (vector form)";
  }
  // A count of 8 would be accepted for a real buffer, so only the null check can empty out here.
  std::vector<uint8_t> out = {9};
  ExtractLowBytes(nullptr, 8, out);
  EXPECT_TRUE(out.empty()) << "null buffer";

  std::vector<uint8_t> inPlace = {1, 2, 3, 4, 5, 6, 7, 8};
  ExtractLowBytes(inPlace, inPlace);
  EXPECT_EQ((std::vector<uint8_t>{1, 5}), inPlace) << "input and output the same vector";
}

TEST(AfterSecondLastColonTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // In "ab:cd::e" the last colon is at 6 and the scan starts at 4, passing over the colon at 5 and
  // cutting behind the one at 2. In ":ab:c" the scan covers index 1 only, so the whole text comes
  // back.
  const Case cases[] = {
      {"three fields", "a:b:c", "b:c"},
      {"four fields", "aa:bb:cc:dd", "cc:dd"},
      {"one colon", "key:value", "key:value"},
      {"no colon", "plain", "plain"},
      {"empty", "", ""},
      {"adjacent colons count as one", "ab:cd::e", "cd::e"},
      {"colon at index 0 ignored", ":ab:c", ":ab:c"},
      {"last colon at index 2", "ab:c", "ab:c"},
      {"second colon right after index 1", "a:bc:d", "bc:d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, AfterSecondLastColon(c.text)) << c.name;
    const std::string text(c.text);
    const std::string expected(c.expected);
    // Copying char by char into a wide string is enough because the cases are plain ASCII. The
    // temporary behind c_str() lives until the whole expectation has been evaluated.
    EXPECT_EQ(std::wstring(expected.begin(), expected.end()),
              AfterSecondLastColon(std::wstring(text.begin(), text.end()).c_str()))
        << c.name << " (wide)";
  }
}

TEST(WideReplaceFirstTest, Cases) {
  std::wstring text = L"a\\\\b\\\\\\c";
  // The text holds runs of two and three backslashes. Each replacement removes one, so three calls
  // succeed and the fourth returns false and ends the loop.
  while (ReplaceFirst(text, L"\\\\", L"\\")) {
  }
  EXPECT_EQ(L"a\\b\\c", text) << "repeated calls shorten every run of backslashes";
  std::wstring twice = L"x-x";
  EXPECT_TRUE(ReplaceFirst(twice, L"x", L"y"));
  EXPECT_EQ(L"y-x", twice);
  EXPECT_FALSE(ReplaceFirst(twice, L"z", L"q"));
  EXPECT_EQ(L"y-x", twice);
  // An empty search text matches on every call, so a loop like the one above would never end with
  // it.
  EXPECT_TRUE(ReplaceFirst(twice, L"", L">"));
  EXPECT_EQ(L">y-x", twice) << "empty from matches at the start";
}

TEST(SplitAnyTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string delimiters;
    Parts expected;
  };
  // In ";a,b;" the delimiter at 0 gives no part, "a" and "b" follow, and the closing run sets
  // atEnd, so no empty tail is added.
  const Case cases[] = {
      {"two delimiters between words", "alpha,;beta", ",;", {"alpha", "beta"}},
      {"delimiters at both ends", ";a,b;", ",;", {"a", "b"}},
      {"only delimiters", ",;,", ",;", {}},
      {"no delimiter gives the text", "alpha", ",;", {"alpha"}},
      {"empty delimiter set gives the text", "a,b", "", {"a,b"}},
      {"empty text", "", ",", {}},
      {"single characters", "a,b,c", ",", {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, SplitAny(c.text, c.delimiters)) << c.name;
}

TEST(SplitTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string separator;
    Parts expected;
  };
  // Unlike SplitAny, a separator at the end leaves an empty part: for "," the search stops with
  // pos 1, and the tail from there is "". In "a,,b" the second separator is found right at pos 2
  // and adds nothing.
  const Case cases[] = {
      {"each word followed by the separator", "one::two::", "::", {"one", "two", ""}},
      {"adjacent separators", "a,,b", ",", {"a", "b"}},
      {"separator at the start", ",a", ",", {"a"}},
      {"only the separator", ",", ",", {""}},
      {"no separator gives the text", "alpha", ",", {"alpha"}},
      {"empty separator gives the text", "a,b", "", {"a,b"}},
      {"empty text", "", ",", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Split(c.text, c.separator)) << c.name;
}

TEST(TextUpToTest, Cases) {
  struct Case {
    const char* name;
    std::string delimiter;
    uint64_t start;
    std::string expected;
  };
  // In "key=value;rest" the '=' is at 3 and the ';' at 9, so a start of 4 lies just behind the
  // only '='.
  const Case cases[] = {
      {"from the start", "=", 0, "key"},
      {"from a later start", ";", 4, "value"},
      {"delimiter missing", "#", 0, ""},
      {"delimiter only before start", "=", 4, ""},
      {"empty delimiter", "", 2, ""},
      {"start beyond the text", "=", 99, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, TextUpTo("key=value;rest", c.delimiter, c.start)) << c.name;
  }
}

TEST(SubstitutePlaceholdersTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    Parts values;
    std::string expected;
  };
  // Indices are handled once, in rising order: "<{1}>" put in for index 0 is filled at index 1,
  // while "{0}" put in for index 1 arrives too late and stays.
  const Case cases[] = {
      {"first of each index only", "{0}-{1}-{0}", {"a", "b"}, "a-b-{0}"},
      {"value holding a later placeholder", "{0}", {"<{1}>", "x"}, "<x>"},
      {"value holding an earlier placeholder", "{1}", {"x", "{0}"}, "{0}"},
      {"missing placeholder skipped", "{1}", {"a", "b"}, "b"},
      {"no values", "{0}", {}, "{0}"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    SubstitutePlaceholders(text, c.values);
    EXPECT_EQ(c.expected, text) << c.name;

    std::wstring wide(c.text.begin(), c.text.end());
    std::vector<std::wstring> wideValues;
    for (const std::string& v : c.values) wideValues.emplace_back(v.begin(), v.end());
    SubstitutePlaceholders(wide, wideValues);
    EXPECT_EQ(std::wstring(c.expected.begin(), c.expected.end()), wide) << c.name << " (wide)";
  }
}

TEST(SubstitutePlaceholdersTest, IndicesFrom100000AreWhole) {
  // Six-digit indices need more than eight characters; a placeholder cut to "{10000" would
  // wrongly match inside "{100000}".
  std::vector<std::string> values(100002);
  values[10000] = "ten-thousand";
  values[100000] = "hundred-thousand";
  values[100001] = "next";
  // "{100000}" stands first, so a placeholder for 10000 that lacked its closing brace would hit it
  // before reaching the real "{10000}" at the end.
  std::string text = "{100000}|{100001}|{10000}";
  SubstitutePlaceholders(text, values);
  EXPECT_EQ("hundred-thousand|next|ten-thousand", text);

  std::vector<std::wstring> wideValues(100001);
  wideValues[100000] = L"wide";
  std::wstring wide = L"[{100000}]";
  SubstitutePlaceholders(wide, wideValues);
  EXPECT_EQ(L"[wide]", wide);
}

TEST(EmptyStringTest, IsEmpty) { EXPECT_TRUE(EmptyString().empty()); }

}  // namespace
}  // namespace fennrick
