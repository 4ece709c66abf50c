#include "platform/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/message_text.h"
#include "tests/flush_counting_buffer.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

using namespace std::string_literals;

// Every value of every section in one line, so that a row states the whole parsed content and
// catches values stored where none belong.
std::string Dump(const ConfigFile& file) {
  std::string out;
  // Sections and keys come out in the order of their containers, which the expected strings show
  // to be sorted by name and not the order of the text: a text that opens sec_a before b still
  // dumps b first.
  for (const auto& [name, section] : file.sections) {
    out += name + "{";
    for (const auto& [key, value] : section.booleans) {
      // The letter in front of a key tells which map holds it. One key can stand in several maps,
      // as a number is stored both as a boolean and as an integer.
      out += " b:" + key + "=" + (value ? "true" : "false");
    }
    for (const auto& [key, value] : section.integers) {
      out += " i:" + key + "=" + std::to_string(value);
    }
    // The angle brackets keep an empty string visible: it prints as <>, while a key that was never
    // stored prints nothing.
    for (const auto& [key, value] : section.strings) out += " s:" + key + "=<" + value + ">";
    for (const auto& [key, list] : section.lists) {
      out += " l:" + key + "=[";
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "|" : "") + list[i];
      out += "]";
    }
    for (const auto& [key, dictionary] : section.dictionaries) {
      out += " d:" + key + "=(";
      // A dictionary is walked without an index, so a flag takes the place of the list loop's test
      // of i for the separator.
      bool first = true;
      for (const auto& [pairName, pairValue] : dictionary) {
        out += (first ? "" : "|") + pairName + "=" + pairValue;
        first = false;
      }
      out += ")";
    }
    // A section without values still prints as "name{ }", which lets a row tell an empty section
    // from one that was not created.
    out += " }";
  }
  return out;
}

// One text with the return value of Parse and the Dump expected after it. The strings are
// std::string because one row has a zero byte in its text and its result, which a plain C string
// would cut short.
struct GrammarCase {
  const char* name;
  std::string text;
  // True does not mean that the whole text was read. Rows whose parse stops early still expect
  // true; false is expected for the empty text and for a line feed inside a list element.
  bool result;
  std::string parsed;
};

// A number stores two values: "k = 5" gives the boolean true and the integer 5. The boolean looks
// at the first digit alone, so 007 is false although its integer is 7. Integers keep their low 32
// bits: 4294967295 becomes -1 and 4294967296 becomes 0. Where a row ends in "s{ }", the section
// was created before its first value was refused, and values after that point, such as "m = 1",
// are missing because the parse stopped there.
const GrammarCase kGrammarCases[] = {
    {"empty text fails", "", false, ""},
    {"one byte stores nothing", "x", true, ""},
    {"section and key names are folded", "Search_Options { Max_Size = 1; }", true,
     "search_options{ b:max_size=true i:max_size=1 }"},
    {"equals with blanks", "s { k = 5; }", true, "s{ b:k=true i:k=5 }"},
    {"no equals", "s { k 5; }", true, "s{ b:k=true i:k=5 }"},
    {"repeated equals", "s { k == 5; }", true, "s{ b:k=true i:k=5 }"},
    {"equals between line feeds", "s {\nk\n=\n5;\n}", true, "s{ b:k=true i:k=5 }"},
    {"colon belongs to the key", "s { k: 5; }", true, "s{ b:k:=true i:k:=5 }"},
    {"integer ignores text before the semicolon", "s { n = 10 MB; }", true,
     "s{ b:n=true i:n=10 }"},
    {"integer runs to the next semicolon, across lines", "s { a = 1\nb = 2; }", true,
     "s{ b:a=true i:a=1 }"},
    {"integer wraps to -1", "s { n = 4294967295; }", true, "s{ b:n=true i:n=-1 }"},
    {"integer wraps to int32 minimum", "s { n = 2147483648; }", true,
     "s{ b:n=true i:n=-2147483648 }"},
    {"integer wraps to 0", "s { n = 4294967296; }", true, "s{ b:n=true i:n=0 }"},
    {"negative number ends the parse", "s { n = -5; m = 1; }", true, "s{ }"},
    {"integer booleans by first digit", "s { a = 0; b = 007; c = 10; }", true,
     "s{ b:a=false b:b=false b:c=true i:a=0 i:b=7 i:c=10 }"},
    {"integer without semicolon keeps only the boolean", "s { n = 5 }", true, "s{ b:n=true }"},
    {"true in any case", "s { a = TRUE; b = True; c = false; }", true,
     "s{ b:a=true b:b=true b:c=false }"},
    {"a word beginning with true is true", "s { c = trueish }", true, "s{ b:c=true }"},
    {"the byte after true is skipped, so the brace does not close", "s { x = true}\ny = 1; }",
     true, "s{ b:x=true b:y=true i:y=1 }"},
    {"true followed by a semicolon continues", "s { x = true; }\nt { y = 2; }", true,
     "s{ b:x=true }t{ b:y=true i:y=2 }"},
    {"true as the last bytes", "s { x = true", true, "s{ b:x=true }"},
    {"false as the last bytes", "s { x = false", true, "s{ b:x=false }"},
    {"too few bytes for true", "s { x = tru", true, "s{ }"},
    {"unquoted word ends the parse", "s { k = abc; m = 1; }", true, "s{ }"},
    {"brace where a value begins ends the parse", "s { k = { m = 1; }", true, "s{ }"},
    {"backslash runs collapse, a lone one stays", R"(s { p = "a\\\\b\c"; })", true,
     R"(s{ s:p=<a\b\c> })"},
    {"string spans lines", "s { p = \"a\nb\"; }", true, "s{ s:p=<a\nb> }"},
    {"two quotes store an empty string", "s { p = \"\"; }", true, "s{ s:p=<> }"},
    {"unterminated string ends the parse", "s { p = \"abc; q = 1; }", true, "s{ }"},
    {"embedded zero byte is kept", "s { p = \"a\0b\"; }"s, true, "s{ s:p=<a\0b> }"s},
    {"empty brackets end the parse", "s { l = []; m = 1; }", true, "s{ }"},
    {"bracketed blank stores an empty list", "s { l = [ ]; m = 1; }", true,
     "s{ b:m=true i:m=1 l:l=[] }"},
    {"list separated by comma", R"(s { l = ["a", "b"]; })", true, "s{ l:l=[a|b] }"},
    {"list separated by blank", R"(s { l = ["a" "b"]; })", true, "s{ l:l=[a|b] }"},
    {"list with nothing between elements", R"(s { l = ["a""b"]; })", true, "s{ l:l=[a|b] }"},
    {"empty list element is skipped", R"(s { l = ["", "a"]; })", true, "s{ l:l=[a] }"},
    {"unterminated list element is dropped", R"(s { l = ["a", "b]; })", true, "s{ l:l=[a] }"},
    {"closing bracket inside an element ends the list", R"(s { l = ["a]b"]; })", true,
     "s{ l:l=[] }"},
    {"line feed in an element fails and keeps earlier values",
     "s { a = 1; l = [\"x\ny\"]; m = 2; }", false, "s{ b:a=true i:a=1 }"},
    {"unterminated list ends the parse", R"(s { l = ["a"; })", true, "s{ }"},
    {"repeated list key appends, also in a later block",
     "s { l = [\"a\"]; l = [\"b\"]; }\nS { l = [\"c\"]; }", true, "s{ l:l=[a|b|c] }"},
    {"dictionary of bracketed pairs", R"(s { d = (["x\\y", "1"], ["b", "2"]); })", true,
     R"(s{ d:d=(b=2|x\y=1) })"},
    {"first pair of a name wins", R"(s { d = (["x", "1"], ["x", "2"]); })", true,
     "s{ d:d=(x=1) }"},
    {"repeated dictionary key adds only new names",
     R"(s { d = (["x", "1"], ["y", "2"]); d = (["x", "9"], ["z", "3"]); })", true,
     "s{ d:d=(x=1|y=2|z=3) }"},
    {"empty name ends the dictionary", R"(s { d = ("a" "1" "" "2"); })", true,
     "s{ d:d=(a=1) }"},
    {"empty value drops the name", R"(s { d = ("a" ""); })", true, "s{ d:d=() }"},
    {"name quoted right after a value is missed", R"(s { d = ("a" "1""b" "2"); })", true,
     "s{ d:d=(a=1) }"},
    {"empty parentheses end the parse", "s { d = (); m = 1; }", true, "s{ }"},
    {"unterminated dictionary ends the parse", R"(s { d = ("a" "1"; })", true, "s{ }"},
    {"line and block comments", "/* a { b = 1; } */ s { // k = 2;\n k = 3; # k = 4;\n}", true,
     "s{ b:k=true i:k=3 }"},
    {"block opener inside a line comment runs to the closer",
     "s {\n# x /* y\nz = 9;\n*/ c = 1;\n}", true, "s{ b:c=true i:c=1 }"},
    {"hash inside a block comment changes nothing", "/* # \ns { k = 1; } */ t { k = 2; }", true,
     "t{ b:k=true i:k=2 }"},
    {"no comment begins inside a key", "s { k#x = 1; }", true, "s{ b:k#x=true i:k#x=1 }"},
    {"stray closer outside a block comment is text", "*/ { k = 1; }", true,
     "*/{ b:k=true i:k=1 }"},
    {"key before any section names a section", "version = 2;\ns { k = 1; }", true,
     "version{ b:k=true i:k=1 }"},
    {"name then line feed at the end creates an empty section", "abc\n", true, "abc{ }"},
    {"name running to the end creates none", "abc", true, ""},
    {"brace inside a section name", "name{ k = 1; }", true, "name{{ }"},
    {"blank before the brace", "name { k = 1; }", true, "name{ b:k=true i:k=1 }"},
    {"colon before the brace", "name: { k = 1; }", true, "name{ b:k=true i:k=1 }"},
    {"text between name and brace is ignored", "name junk = 3; { k = 1; }", true,
     "name{ b:k=true i:k=1 }"},
    {"colon where a name begins ends the parse", ": s { k = 1; }", true, ""},
    {"equals where a key begins ends the parse", "s { = 1; }", true, "s{ }"},
    {"key at the very end", "s { k", true, "s{ }"},
    {"value on the last byte is not read", "s { k 5", true, "s{ }"},
    {"closing brace leaves a key pending for the next section", "a { k }\nb { \"v\" }", true,
     "a{ }b{ s:k=<v> }"},
};

TEST(ConfigFileTest, Grammar) {
  for (const GrammarCase& row : kGrammarCases) {
    SCOPED_TRACE(row.name);
    // A fresh object for each row, since values left by an earlier row would be merged into this
    // one: lists append, and dictionaries keep their first value.
    ConfigFile file;
    EXPECT_EQ(file.Parse(row.text), row.result);
    // Compared even when Parse returned false, because values stored before the failure are
    // expected to stay.
    EXPECT_EQ(Dump(file), row.parsed);
    // Dump walks file.sections alone, so a value that landed in defaultSection would not show in
    // the comparison above.
    EXPECT_TRUE(file.defaultSection.booleans.empty() && file.defaultSection.strings.empty());
  }
}

// One text, the values it must still give and the exact log. The log is compared as a whole, so an
// extra line fails a row just as a missing one does.
struct DroppedTextCase {
  const char* name;
  std::string text;
  std::string parsed;   // Dump of the result, which the warning leaves as it was
  std::string warning;  // the whole log; empty: none
};

// Text that the reader leaves unread is reported with its line and first bytes, and the parse
// keeps what it read, whether it stops there or, after a number whose ';' is missing, reads on
// from the next ';'. Text that ends cleanly, or with white space or a comment, is not reported.
TEST(ConfigFileTest, DroppedTextIsReported) {
  // Both prefixes end right before the line number, so each row continues with its own number and
  // the quoted bytes. This one belongs to a parse that ends at the reported line.
  const std::string stop = "[Warn] [Warning] The configuration text is read only up to line ";
  const std::string swallow =
      "[Warn] [Warning] The configuration text has no ';' after the number on line ";
  // The quoted text is limited by source bytes, not by printed characters. "bad", the byte 1b and
  // 36 of the 60 x make 40 bytes, although <1b> prints as four characters. In the next row 39 x
  // are followed by a two-byte character, which would occupy bytes 40 and 41; it is left out
  // whole, so 39 bytes are shown. The rows with an empty warning mark the other side of the rule:
  // a unit such as MB on the number's own line is skipped silently.
  const DroppedTextCase rows[] = {
      {"a number with no ';' after it", "s {\n  a = 1;\n  n = 5\n}\n",
       "s{ b:a=true b:n=true i:a=1 }",
       stop + "3: the text from there on is ignored: '5<0a>}<0a>'.\n"},
      {"a number whose ';' comes lines later", "a {\n  n = 5\n  k = \"x\";\n}\nb { m = 1; }\n",
       "a{ b:n=true i:n=5 }b{ b:m=true i:m=1 }",
       swallow + "2: the text up to the ';' on line 3 is ignored: 'k = \"x\"'.\n"},
      {"a number swallowing the next section's first value",
       "a { n = 1\n}\nb {\n  m = 2;\n  k = \"v\";\n}", "a{ b:n=true i:n=1 s:k=<v> }",
       swallow + "1: the text up to the ';' on line 4 is ignored: '}<0a>b {<0a>  m = 2'.\n"},
      {"an unquoted string", "s {\n  k = \"a\";\n  name = Crash;\n  other = 1;\n}\n",
       "s{ s:k=<a> }",
       stop + "3: the text from there on is ignored: 'Crash;<0a>  other = 1;<0a>}<0a>'.\n"},
      {"a negative number", "s { n = -5; }\nt { m = 1; }", "s{ }",
       stop + "1: the text from there on is ignored: '-5; }<0a>t { m = 1; }'.\n"},
      {"a section name with no block", "s { n = 1; }\nname", "s{ b:n=true i:n=1 }",
       stop + "2: the text from there on is ignored: 'name'.\n"},
      {"an unterminated string", "s { k = \"open\n}", "s{ }",
       stop + "1: the text from there on is ignored: '\"open<0a>}'.\n"},
      {"only the first 40 bytes are shown, control bytes as codes",
       "s { k = bad\x1b" + std::string(60, 'x') + "; }", "s{ }",
       stop + "1: the text from there on is ignored: 'bad<1b>" + std::string(36, 'x') + "'.\n"},
      {"the cut does not split a character", "s { k = " + std::string(39, 'x') + "\xC3\xA9 }",
       "s{ }", stop + "1: the text from there on is ignored: '" + std::string(39, 'x') + "'.\n"},
      {"ends cleanly", "s { n = 5; }", "s{ b:n=true i:n=5 }", ""},
      {"ends with white space", "s { n = 5; }\n\n \t\r\n;\n", "s{ b:n=true i:n=5 }", ""},
      {"ends in a comment", "s { n = 5; } # end", "s{ b:n=true i:n=5 }", ""},
      {"ends with the brace on the last byte", "s { n = 5;}", "s{ b:n=true i:n=5 }", ""},
      {"ends with true as the last bytes", "s { x = true", "s{ b:x=true }", ""},
      {"a unit after a number on its line", "s { n = 10 MB;\n}", "s{ b:n=true i:n=10 }", ""},
      {"a ';' on the line after a number", "s { n = 5\n  ; }", "s{ b:n=true i:n=5 }", ""},
  };
  for (const DroppedTextCase& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row and before the parse, so that the text taken below is what this row
    // printed.
    testing::CapturedStdout out;
    ConfigFile file;
    // Dropped text is a warning and not a failure: each row expects true, also where the parse
    // stops early.
    EXPECT_TRUE(file.Parse(row.text));
    EXPECT_EQ(Dump(file), row.parsed);
    EXPECT_EQ(out.Take().text, row.warning);
  }
}

// A file's warning names the file, shown as every message shows a path.
TEST(ConfigFileTest, DroppedTextOfAFileNamesTheFile) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // The name contains '<' because messages use angle brackets for byte codes, so a literal one has
  // to be shown as its own code.
  const std::string path = dir.Join("game<1>.cfg");
  ASSERT_TRUE(testing::WriteTestFile(path, "s {\n  n = 1;\n  k = v;\n}\n"));
  std::string shown = path;
  // Replaces the first '<' of the whole path, which is the one in the file name as long as the
  // temporary directory has none. The '>' is expected unchanged.
  shown.replace(shown.find('<'), 1, "<3c>");

  testing::CapturedStdout out;
  ConfigFile file;
  EXPECT_TRUE(file.Load(path));
  EXPECT_EQ(Dump(file), "s{ b:n=true i:n=1 }");
  EXPECT_EQ(out.Take().text, "[Warn] [Warning] The configuration file '" + shown +
                                 "' is read only up to line 3: the text from there on is "
                                 "ignored: 'v;<0a>}<0a>'.\n");
}

struct UnreadTextCase {
  const char* name;
  std::string text;
  std::string parsed;    // Dump of the result, which the warnings leave as it was
  std::string warnings;  // the whole log of Parse and WarnUnreadText; empty: none
};

std::string SectionWarning(int line, const std::string& name) {
  return "[Warn] [Warning] The configuration text has a section on line " + std::to_string(line) +
         " that the tool does not read, so its settings are ignored: '" + name + "'.\n";
}

std::string KeyWarning(int line, const std::string& section, const std::string& key) {
  return "[Warn] [Warning] The configuration text has a key on line " + std::to_string(line) +
         " that the tool does not read in the section '" + section +
         "', so its value is ignored: '" + key + "'.\n";
}

std::string CommentWarning(int line) {
  return "[Warn] [Warning] The configuration text ends inside the comment opened with '/*' on "
         "line " +
         std::to_string(line) + ": the text from there on is ignored.\n";
}

// Sections and keys that no reader takes, and text lost to a block comment that never ends, are
// reported with their lines, in text order; what is parsed stays as it was.
TEST(ConfigFileTest, UnreadTextIsReported) {
  static constexpr std::string_view kAKeys[] = {"k", "n"};
  static constexpr std::string_view kBKeys[] = {"m"};
  const std::vector<ConfigSectionKeys> readKeys = {{"a", kAKeys}, {"b", kBKeys}};
  const UnreadTextCase rows[] = {
      {"keys and names in any letter case are read",
       "A {\n  K = 1; N = \"v\";\n}\nB { M = [ \"x\" ]; }\n",
       "a{ b:k=true i:k=1 s:n=<v> }b{ l:m=[x] }", ""},
      {"a key and a section nothing reads, in text order",
       "a {\n  k = 1;\n  Kq = \"x\";\n}\nc\n{ x = 1; }\n",
       "a{ b:k=true i:k=1 s:kq=<x> }c{ b:x=true i:x=1 }",
       KeyWarning(3, "a", "Kq") + SectionWarning(5, "c")},
      {"a stray brace names a section that takes the next block",
       "a { k = 1; }\n}\nb\n{ m = 2; }\n",
       "a{ b:k=true i:k=1 }}{ b:m=true i:m=2 }", SectionWarning(2, "}")},
      {"a byte-order mark before a section name", "\xEF\xBB\xBF" "a { k = 1; }",
       "\xEF\xBB\xBF" "a{ b:k=true i:k=1 }", SectionWarning(1, ShowBytes("\xEF\xBB\xBF" "a"))},
      {"a key left pending by '}' is stored in the next section", "a { k\n}\nb { \"v\" }",
       "a{ }b{ s:k=<v> }", KeyWarning(1, "b", "k")},
      {"a '/*' in a '#' comment runs to the end", "a {\n  k = 1; # see /* below\n  n = 2;\n}\n",
       "a{ b:k=true i:k=1 }", CommentWarning(2)},
      {"the first of two openers is given", "a { k = 1; }\n/* one\n/* two\n",
       "a{ b:k=true i:k=1 }", CommentWarning(2)},
      {"an opener as the last bytes", "a { k = 1; } /*", "a{ b:k=true i:k=1 }",
       CommentWarning(1)},
      {"an opener followed by blanks only", "a { k = 1; }\n/*  ", "a{ b:k=true i:k=1 }",
       CommentWarning(2)},
      {"a block comment that is closed", "a { k = 1; # /* a\n */ n = 2; }",
       "a{ b:k=true b:n=true i:k=1 i:n=2 }", ""},
  };
  for (const UnreadTextCase& row : rows) {
    SCOPED_TRACE(row.name);
    testing::CapturedStdout out;
    ConfigFile file;
    EXPECT_TRUE(file.Parse(row.text));
    file.WarnUnreadText(readKeys);
    EXPECT_EQ(Dump(file), row.parsed);
    EXPECT_EQ(out.Take().text, row.warnings);
  }
}

// Every prefix of a text that uses each construct, so that each value is cut at each of its
// bytes: the parse stays inside the prefix (the sanitizer build reports any read past it), and
// every name and value it stores comes from the prefix's own bytes.
TEST(ConfigFileTest, EveryPrefixIsReadWithinItsBytes) {
  // Mixed case in Sec_A and FALSE, doubled backslashes, three comment forms and all five kinds of
  // value are packed into one text. The last word is a name that runs to the end, which creates no
  // section.
  const std::string full =
      "# c\nSec_A /* x */ { n = 42; t = true; f = FALSE; s = \"a\\\\b\"; l = [\"x\", \"y\"];\n"
      "d = ([\"k\", \"v\"]); } b: { // z\nk\n= \"w\" } tail";
  // Both ends are included: length 0 is the empty text, the one case where Parse must return
  // false, and the last round parses the full text.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    // A copy of its own, so that the bytes after the cut are not simply the rest of the full text.
    const std::string text = full.substr(0, length);
    std::string lowered = text;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Stored strings have their backslash runs collapsed, so they are searched for in a text
    // treated the same way. The value a\b would not be found in the raw prefix, where two
    // backslashes stand between the letters.
    std::string collapsed = text;
    CollapseBackslashRuns(collapsed);
    const auto inText = [](const std::string& haystack, const std::string& needle) {
      return haystack.find(needle) != std::string::npos;
    };

    ConfigFile file;
    EXPECT_EQ(file.Parse(text), length != 0);
    for (const auto& [name, section] : file.sections) {
      EXPECT_TRUE(inText(lowered, name)) << name;
      for (const auto& entry : section.booleans) EXPECT_TRUE(inText(lowered, entry.first));
      for (const auto& [key, value] : section.integers) {
        // The needle ends in ';' because an integer is stored only once its semicolon has been
        // read. A prefix ending in "n = 4" must store no integer; without the ';' in the needle, a
        // stored 4 would pass unnoticed.
        EXPECT_TRUE(inText(lowered, key + " = " + std::to_string(value) + ";")) << key;
      }
      for (const auto& [key, value] : section.strings) {
        // Both quotes are part of the needle, so a string cut before its closing quote fails the
        // check if it was stored.
        EXPECT_TRUE(inText(collapsed, "\"" + value + "\"")) << key;
      }
      for (const auto& [key, list] : section.lists) {
        for (const std::string& element : list) {
          EXPECT_TRUE(inText(collapsed, "\"" + element + "\"")) << key;
        }
      }
      for (const auto& [key, dictionary] : section.dictionaries) {
        for (const auto& [pairName, pairValue] : dictionary) {
          // The needle holds name and value with the separator used in the full text, so a name
          // paired with a wrong or shortened value is caught.
          EXPECT_TRUE(inText(collapsed, "\"" + pairName + "\", \"" + pairValue + "\"")) << key;
        }
      }
    }
  }
  // The whole text reads completely, so the prefixes above cut every value.
  ConfigFile file;
  // The checks in the loop pass for a parser that stores nothing, so this comparison proves that
  // there were values to check.
  ASSERT_TRUE(file.Parse(full));
  EXPECT_EQ(Dump(file),
            "b{ s:k=<w> }sec_a{ b:f=false b:n=true b:t=true i:n=42 s:s=<a\\b> l:l=[x|y] "
            "d:d=(k=v) }");
}

// A run of two or more backslashes becomes one, and a lone one stays: five in a row leave one. The
// rows use raw literals, so each backslash written is one byte.
TEST(ConfigFileTest, CollapseBackslashRuns) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } rows[] = {
      {"no backslash", "abc", "abc"},
      {"lone backslash", R"(a\b)", R"(a\b)"},
      {"run of two", R"(a\\b)", R"(a\b)"},
      {"run of five and a lone one", R"(\\\\\a\b)", R"(\a\b)"},
      {"runs at both ends", R"(\\a\\)", R"(\a\)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The function edits its argument in place, so it gets a copy of the constant row.
    std::string text = row.in;
    CollapseBackslashRuns(text);
    EXPECT_EQ(text, row.out);
  }
}

TEST(ConfigFileTest, GetSectionFoldsTheCallersNameAndFallsBackToTheDefault) {
  ConfigFile file;
  ASSERT_TRUE(file.Parse("Search_Options { Key = \"v\"; }"));

  // GetSection writes the folded name back into its argument, so the caller has to pass a variable
  // that may be changed.
  std::string name = "Search_Options";
  const ConfigSection& section = file.GetSection(name);
  EXPECT_EQ(name, "search_options");
  EXPECT_EQ(section.strings.at("key"), "v");

  std::string missing = "Runtime_Configuration";
  const ConfigSection& empty = file.GetSection(missing);
  // The name is folded even when no section matches it.
  EXPECT_EQ(missing, "runtime_configuration");
  // Addresses are compared to show that the fallback is the shared default section itself, not a
  // copy or a newly added entry.
  EXPECT_EQ(&empty, &file.defaultSection);
  EXPECT_TRUE(empty.booleans.empty() && empty.integers.empty() && empty.strings.empty() &&
              empty.lists.empty() && empty.dictionaries.empty());
}

TEST(ConfigFileTest, LoadRefusesMissingAndEmptyFilesAndMergesTwoFiles) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(testing::WriteTestFile(dir.Join("empty.cfg"), ""));
  ASSERT_TRUE(testing::WriteTestFile(
      dir.Join("first.cfg"), "s { n = 1; l = [\"a\"]; d = ([\"x\", \"1\"]); }"));
  ASSERT_TRUE(testing::WriteTestFile(
      dir.Join("second.cfg"), "S { n = 2; l = [\"b\"]; d = ([\"x\", \"2\"], [\"y\", \"3\"]); }"));

  ConfigFile file;
  EXPECT_FALSE(file.LoadFile(L""));
  EXPECT_FALSE(file.Load(""));
  EXPECT_FALSE(file.Load(dir.Join("missing.cfg")));
  EXPECT_FALSE(file.Load(dir.Join("empty.cfg")));
  // The refused loads must leave nothing behind, which also gives the merge below an empty start.
  EXPECT_TRUE(file.sections.empty());

  EXPECT_TRUE(file.Load(dir.Join("first.cfg")));
  EXPECT_TRUE(file.Load(dir.Join("second.cfg")));
  // Each kind of value merges by its own rule: the later integer replaces 1 with 2, the lists are
  // joined in load order, and the dictionary keeps x=1 and gains only y. The "S" of the second
  // file folds to the same section.
  EXPECT_EQ(Dump(file), "s{ b:n=true i:n=2 l:l=[a|b] d:d=(x=1|y=3) }");
}

// A FIFO is refused without waiting for a writer, and a file over the bound without reading it;
// both as files that cannot be read. A file at the bound is read.
TEST(ConfigFileTest, LoadRefusesSpecialAndOversizedFiles) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(testing::MakeFifo(dir.Join("fifo.cfg")));
  // Sparse, so the file reports one byte more than the bound without that much data being written.
  ASSERT_TRUE(testing::MakeSparseFile(dir.Join("huge.cfg"), kMaxConfigFileSize + 1));
  const std::string section = "s { n = 1; }";
  ASSERT_TRUE(testing::WriteTestFile(dir.Join("largest.cfg"), section));
  // The section is written first and the file then stretched to exactly the bound. The dump
  // expected below depends on the section surviving at the start.
  ASSERT_TRUE(testing::MakeSparseFile(dir.Join("largest.cfg"), kMaxConfigFileSize));

  // Started before the load, because opening a FIFO for reading normally waits until a writer
  // appears.
  testing::FifoWatchdog watchdog({dir.Join("fifo.cfg")});
  ConfigFile file;
  EXPECT_FALSE(file.Load(dir.Join("fifo.cfg")));
  EXPECT_FALSE(file.Load(dir.Join("huge.cfg")));
  EXPECT_TRUE(file.sections.empty());
  EXPECT_TRUE(file.Load(dir.Join("largest.cfg")));
  EXPECT_EQ(Dump(file), "s{ b:n=true i:n=1 }");
  watchdog.Stop();
  // A false result from the load does not show by itself that it returned without blocking, so the
  // watchdog is asked too.
  EXPECT_FALSE(watchdog.Fired()) << "the load blocked on the FIFO";
}

}  // namespace
}  // namespace fennrick
