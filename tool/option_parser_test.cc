/*
 * Checks how OptionParser matches names, takes values, reports errors and reorders its argument
 * vector. In the table-driven cases Trace builds a fresh vector and parser, and TraceParse runs
 * Advance to its end, so a whole run is compared as one string. Other tests call FindOption,
 * MatchLength and RotateArguments directly. The parser rewrites the vector it is given, so tests
 * of that effect read it back through argv.Texts().
 */
#include "tool/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/argument_vector.h"

namespace fennrick {
namespace {

using testing::ArgumentVector;

// One step as "id", "id=value" or "id!error(text)"; then " | " and the positional arguments.
std::string TraceParse(OptionParser& parser) {
  std::string trace;
  // The cap turns a parser that keeps returning true into a failed comparison instead of a hanging
  // test.
  for (int steps = 0; steps < 1000 && parser.Advance(); ++steps) {
    if (!trace.empty()) trace += " ";
    trace += std::to_string(parser.optionId);
    if (parser.lastError != 0) {
      trace += "!" + std::to_string(parser.lastError) + "(" +
               (parser.optionText ? parser.optionText : "null") + ")";
    }
    // Null means no value, while an empty value still prints its equals sign: "-v" gives "3" but
    // "-productid=" gives "2=".
    if (parser.optionArgument != nullptr) trace += "=" + std::string(parser.optionArgument);
  }
  trace += " |";
  // Once Advance has returned false, the positional arguments lie from lastIndex up to
  // argumentCount; with none, the trace ends at the bar.
  for (int32_t i = parser.lastIndex; i < parser.argumentCount; ++i) {
    trace += std::string(i == parser.lastIndex ? " " : ",") + parser.arguments[i];
  }
  return trace;
}

std::string Trace(const std::vector<std::string>& args, const OptionSpec* table = kToolOptions,
                  int32_t flags = 0) {
  // The parser works in place on this vector, so argv is declared first and outlives it. Index 0
  // holds the program name "fennrick", which the traces leave out.
  ArgumentVector argv(args);
  OptionParser parser(argv.count(), argv.data(), table, flags);
  return TraceParse(parser);
}

const char* MatchedText(const char* argument) {
  OptionParser parser(0, nullptr, kToolOptions, 0);
  const int32_t row = parser.FindOption(argument);
  // FindOption returns a table row, not an option id, so its negative answers must be handled
  // before the result is used as an index.
  if (row == -1) return "unrecognised";
  if (row == -2) return "ambiguous";
  return kToolOptions[row].text;
}

// An abbreviation must fit a single row with the same number of hyphens: "-in" fits -incert,
// -incrl and -inkey, "-inc" still fits two, and "-ince" settles on -incert. "-ve" finds nothing
// because verify has no hyphen, and "-h" nothing because --help has two.
TEST(OptionParserTest, FindOptionMatchesExactlyOrByUniqueAbbreviation) {
  struct Case {
    const char* name;
    const char* argument;
    const char* expected;
  } cases[] = {
      {"in is shared by three", "-in", "ambiguous"},
      {"inc is shared by two", "-inc", "ambiguous"},
      {"ince", "-ince", "-incert"},
      {"incr", "-incr", "-incrl"},
      {"ink", "-ink", "-inkey"},
      {"exact incert", "-incert", "-incert"},
      {"t", "-t", "ambiguous"},
      {"target", "-target", "ambiguous"},
      {"target_", "-target_", "ambiguous"},
      {"target_f", "-target_f", "-target_file"},
      {"target_g", "-target_g", "-target_game_dir"},
      {"p", "-p", "-productid"},
      {"o", "-o", "-outname"},
      {"g", "-g", "-gamedev"},
      {"v exact beats verify", "-v", "-v"},
      {"ve", "-ve", "unrecognised"},
      {"h", "-h", "unrecognised"},
      {"help with one hyphen", "-help", "unrecognised"},
      {"double v", "--v", "--version"},
      {"double ver", "--ver", "--version"},
      {"double h", "--h", "--help"},
      {"question mark", "-?", "-?"},
      {"lone hyphen", "-", "unrecognised"},
      {"two hyphens", "--", "unrecognised"},
      {"longer than the option", "-inkeys", "unrecognised"},
      {"word v", "v", "verify"},
      {"word ve", "ve", "verify"},
      {"word l", "l", "list"},
      {"word li", "li", "list"},
      {"word case counts", "Verify", "unrecognised"},
      {"option case counts", "-PRODUCTID", "unrecognised"},
      {"empty text", "", "unrecognised"},
      {"config_file is no option", "-config_file", "unrecognised"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(MatchedText(c.argument), c.expected) << c.name;
  }
}

// One hyphen with one letter is short, "-ab" and "--long" are long, and text without a hyphen is a
// word. In the last case '[' and '{' differ by 32, just as 'A' and 'a' do, so folding by that bit
// alone would wrongly match them.
TEST(OptionParserTest, MatchLengthFoldsOnlyTheClassesItIsAskedTo) {
  struct Case {
    const char* name;
    int32_t flags;
    const char* option;
    const char* argument;
    // -1 is an exact match, 0 no match, and a positive number the length of an abbreviation
    // without its hyphens, so "-ink" gives 3.
    int32_t expected;
  } cases[] = {
      {"exact", 0, "-inkey", "-inkey", -1},
      {"abbreviation counts letters after hyphens", 0, "-inkey", "-ink", 3},
      {"longer argument", 0, "-v", "-ve", 0},
      {"single against double hyphen", 0, "-x", "--x", 0},
      {"word against hyphen", 0, "verify", "-verify", 0},
      {"nothing after hyphens", 0, "--help", "--", 0},
      {"null option", 0, nullptr, "-x", 0},
      {"null argument", 0, "-x", nullptr, 0},
      {"short unfolded", 0, "-a", "-A", 0},
      {"short folded", kOptionFoldShort, "-a", "-A", -1},
      {"short flag leaves long alone", kOptionFoldShort, "--long", "--LONG", 0},
      {"long folded", kOptionFoldLong, "--long", "--LO", 2},
      {"one hyphen and two letters is long", kOptionFoldLong, "-ab", "-AB", -1},
      {"long flag leaves words alone", kOptionFoldLong, "word", "WORD", 0},
      {"word folded", kOptionFoldWords, "word", "WoRd", -1},
      {"folding is A-Z only", kOptionFoldWords, "a[", "A{", 0},
  };
  for (const Case& c : cases) {
    OptionParser parser(0, nullptr, kToolOptions, c.flags);
    EXPECT_EQ(parser.MatchLength(c.option, c.argument), c.expected) << c.name;
  }
}

// A value after "=" may begin with a hyphen, but a separate one may not: "-productid -x" gives
// error -6 and leaves "-x" to be the next step. A word is not split at "=", so "verify=dir" stays
// a whole positional. In "a -inkey" the "a" has been moved behind the option and must not be taken
// as its missing value.
TEST(OptionParserTest, ToolTableSteps) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // After "!", -1 is an unrecognised name, -2 an ambiguous one, -3 a value the option does not
    // take, -5 a missing value and -6 a next argument beginning with a hyphen. The first two come
    // with id -1, as no single row was found.
    const char* expected;
  } cases[] = {
      {"value after equals", {"-productid=abc"}, "2=abc |"},
      {"empty value after equals", {"-productid="}, "2= |"},
      {"equals value may begin with hyphen", {"-productid=-x"}, "2=-x |"},
      {"abbreviation with equals", {"-p=abc"}, "2=abc |"},
      {"value as next argument", {"-productid", "abc"}, "2=abc |"},
      {"empty next argument is a value", {"-productid", ""}, "2= |"},
      {"next argument begins with hyphen", {"-productid", "-x"}, "2!-6(-productid) -1!-1(-x) |"},
      {"value missing at the end", {"-productid"}, "2!-5(-productid) |"},
      {"value on v", {"-v=1"}, "3!-3(-v)=1 |"},
      {"value on gamedev", {"-gamedev=yes"}, "12!-3(-gamedev)=yes |"},
      {"unknown name with value is cut at equals", {"-name=value"}, "-1!-1(-name)=value |"},
      {"ambiguous", {"-in", "x"}, "-1!-2(-in) | x"},
      {"word with equals stays whole", {"verify=dir"}, " | verify=dir"},
      {"word abbreviation takes a value", {"ve", "dir"}, "4=dir |"},
      {"list abbreviation", {"l", "a.bin"}, "5=a.bin |"},
      {"capitalised word is positional", {"Verify", "dir"}, " | Verify,dir"},
      {"double hyphen abbreviation", {"--ver"}, "1 |"},
      {"help", {"--help", "-x"}, "0 -1!-1(-x) |"},
      {"only positional", {"a", "b"}, " | a,b"},
      {"mixed", {"a.cfg", "-productid", "X", "b.cfg", "-v"}, "2=X 3 | a.cfg,b.cfg"},
      {"value never taken from moved positionals", {"a", "-inkey"}, "10!-5(-inkey) | a"},
      {"no arguments", {}, " |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trace(c.args), c.expected) << c.name;
  }
}

TEST(OptionParserTest, OptionsMoveForwardAndPositionalsKeepTheirOrder) {
  ArgumentVector argv({"a.cfg", "-productid", "X", "b.cfg", "-v"});
  OptionParser parser(argv.count(), argv.data(), kToolOptions, 0);

  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.optionId, 2);
  EXPECT_STREQ(parser.optionText, "-productid");
  EXPECT_STREQ(parser.optionArgument, "X");
  ASSERT_TRUE(parser.Advance());
  EXPECT_EQ(parser.optionId, 3);
  EXPECT_EQ(parser.optionArgument, nullptr);
  EXPECT_FALSE(parser.Advance());
  EXPECT_FALSE(parser.Advance()) << "stays exhausted";

  // Of 6 arguments, the program name and the options fill indexes 0 to 3, so lastIndex ends at 4.
  EXPECT_EQ(parser.argumentCount - parser.lastIndex, 2);
  EXPECT_EQ(argv.Texts(),
            (std::vector<std::string>{"fennrick", "-productid", "X", "-v", "a.cfg", "b.cfg"}));
}

TEST(OptionParserTest, EqualsIsRestoredOnlyForPositionalArguments) {
  ArgumentVector argv({"-zz=1", "-name=value"});
  // Both parsers share one vector, so this one must put the "=" back before the second reads the
  // same strings.
  OptionParser positional(argv.count(), argv.data(), kToolOptions, kOptionNoErrors);
  EXPECT_FALSE(positional.Advance());
  EXPECT_EQ(argv.Texts()[1], "-zz=1");

  OptionParser strict(argv.count(), argv.data(), kToolOptions, 0);
  ASSERT_TRUE(strict.Advance());
  EXPECT_EQ(strict.lastError, kOptionUnrecognised);
  // The reported argument stays cut in the vector itself, so a caller that needs its full text
  // must copy it before parsing.
  EXPECT_EQ(argv.Texts()[1], "-zz");
}

// Builds a long vector: `before` positionals, "-v", `middle` positionals, "-productid" "X", then
// `after` positionals, and checks the options come first and every positional keeps its place.
void CheckLongVector(int before, int middle, int after, bool dropBuffer) {
  std::vector<std::string> args;
  std::vector<std::string> positionals;
  auto addPositionals = [&](int n) {
    for (int i = 0; i < n; ++i) {
      positionals.push_back("p" + std::to_string(positionals.size()));
      args.push_back(positionals.back());
    }
  };
  addPositionals(before);
  args.push_back("-v");
  addPositionals(middle);
  args.push_back("-productid");
  args.push_back("X");
  addPositionals(after);

  ArgumentVector argv(args);
  OptionParser parser(argv.count(), argv.data(), kToolOptions, 0);
  // The count includes the program name and three option arguments, so the short case has 3 + 2 +
  // 4 + 4 = 13. A failed ASSERT leaves just this helper, and the remaining cases still run.
  ASSERT_EQ(parser.shuffleBuffer != nullptr, argv.count() > OptionParser::kLocalShuffleSize);
  if (dropBuffer) parser.shuffleBuffer.reset();  // as when its allocation failed

  std::string expectedTrace = "3 2=X |";
  for (size_t i = 0; i < positionals.size(); ++i) {
    expectedTrace += (i == 0 ? " " : ",") + positionals[i];
  }
  EXPECT_EQ(TraceParse(parser), expectedTrace);
  std::vector<std::string> expectedVector = {"fennrick", "-v", "-productid", "X"};
  expectedVector.insert(expectedVector.end(), positionals.begin(), positionals.end());
  EXPECT_EQ(argv.Texts(), expectedVector);
}

// Long runs must keep their order even without the buffer: in the third case "-v" ends up ahead of
// 120 positionals and "-productid X" ahead of 120 + 51 = 171.
TEST(OptionParserTest, MoreThanFiftyArgumentsMoveLikeFewer) {
  struct Case {
    const char* name;
    int before, middle, after;
    bool dropBuffer;
  } cases[] = {
      {"short vector, local buffer", 3, 2, 4, false},
      {"long vector, own buffer", 70, 55, 20, false},
      {"long vector without its buffer moves in pieces", 120, 51, 7, true},
      {"exactly fifty positionals in one move, no buffer", 50, 50, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckLongVector(c.before, c.middle, c.after, c.dropBuffer);
  }
}

TEST(OptionParserTest, RotateArgumentsIgnoresRangesOutsideTheVector) {
  ArgumentVector argv({"a", "b", "c"});
  OptionParser parser(argv.count(), argv.data(), kToolOptions, 0);
  // With 4 arguments, 2 + 5 reaches past the end, -1 lies before the start and a count of 0 moves
  // nothing.
  parser.RotateArguments(2, 5);
  parser.RotateArguments(-1, 1);
  parser.RotateArguments(1, 0);
  EXPECT_EQ(parser.lastIndex, 4);
  EXPECT_EQ(argv.Texts(), (std::vector<std::string>{"fennrick", "a", "b", "c"}));
  // The 2 arguments at index 1 go to the end, and lastIndex drops from 4 to 2, where the moved
  // block begins.
  parser.RotateArguments(1, 2);
  EXPECT_EQ(parser.lastIndex, 2);
  EXPECT_EQ(argv.Texts(), (std::vector<std::string>{"fennrick", "c", "a", "b"}));
}

// A table with every argument kind, for the flags the tool itself does not set.
const OptionSpec kKindsTable[] = {
    {1, "-a", kOptionNoValue},       {2, "-b", kOptionNoValue},
    {3, "-o", kOptionAttachedValue}, {4, "-p", kOptionOptionalValue},
    {5, "-n", kOptionValue},         {6, "--long", kOptionValue},
    {7, "word", kOptionNoValue},     {-1, nullptr, kOptionNoValue},
};

// Case names give the kinds by number: 0 is -a, 1 is -n, 2 is -o and 3 is -p. "-p" works without a
// value and leaves a following "x" positional, while "-o" alone is error -5.
TEST(OptionParserTest, FlagsAndKinds) {
  struct Case {
    const char* name;
    int32_t flags;
    // In a group each letter is a step of its own, and parsing goes on after an unknown one:
    // "-axb" gives 1, an error for "-x", then 2. A value missing inside a group is reported with
    // id -1 and the single letter as text, whereas "-o" alone keeps id 3.
    std::vector<std::string> args;
    // kOptionNoErrors changes more than reporting: unknown options become positionals, unknown
    // group letters are skipped, and a separate value may begin with a hyphen, so "-n -b" gives
    // 5=-b.
    const char* expected;
  } cases[] = {
      {"abbreviation accepted", 0, {"--lo=x"}, "6=x |"},
      {"exact only", kOptionExactOnly, {"--lo=x"}, "-1!-1(--lo)=x |"},
      {"exact only still matches exactly", kOptionExactOnly, {"--long", "x"}, "6=x |"},
      {"kind 2 needs its value", 0, {"-o"}, "3!-5(-o) |"},
      {"kind 2 with equals", 0, {"-o=v"}, "3=v |"},
      {"kind 3 without value", 0, {"-p", "x"}, "4 | x"},
      {"kind 3 with equals", 0, {"-p=v"}, "4=v |"},
      {"attached letter off", 0, {"-oVAL"}, "-1!-1(-oVAL) |"},
      {"attached letter kind 2", kOptionAttachedLetter, {"-oVAL"}, "3=VAL |"},
      {"attached letter kind 3", kOptionAttachedLetter, {"-pX"}, "4=X |"},
      {"attached letter not for kind 0", kOptionAttachedLetter, {"-aX"}, "-1!-1(-aX) |"},
      {"group", kOptionGroups, {"-ab"}, "1 2 |"},
      {"group moves skipped positionals", kOptionGroups, {"x", "-ab", "y"}, "1 2 | x,y"},
      {"group kind 2 takes the rest", kOptionGroups, {"-aoXY", "z"}, "1 3=XY | z"},
      {"group kind 2 without rest", kOptionGroups, {"-ao"}, "1 -1!-5(-o) |"},
      {"group kind 1 needs a value", kOptionGroups, {"-an"}, "1 -1!-5(-n) |"},
      {"group kind 3 needs a value", kOptionGroups, {"-bp"}, "2 -1!-5(-p) |"},
      {"group unknown letter", kOptionGroups, {"-axb"}, "1 -1!-1(-x) 2 |"},
      {"group unknown letter skipped", kOptionGroups | kOptionNoErrors, {"-axb"}, "1 2 |"},
      {"group of unknown letters only", kOptionGroups | kOptionNoErrors, {"-xy", "-a"}, "1 |"},
      {"no errors: unknown is positional", kOptionNoErrors, {"-zz", "p"}, " | -zz,p"},
      {"no errors: equals restored", kOptionNoErrors, {"-zz=1"}, " | -zz=1"},
      {"no errors: value may begin with hyphen", kOptionNoErrors, {"-n", "-b"}, "5=-b |"},
      {"strict values", kOptionStrictValues, {"-n=v"}, "5!-4(-n)=v |"},
      {"strict values allow a separate value", kOptionStrictValues, {"-n", "v"}, "5=v |"},
      {"short unfolded", 0, {"-A"}, "-1!-1(-A) |"},
      {"short folded", kOptionFoldShort, {"-A"}, "1 |"},
      {"long folded", kOptionFoldLong, {"--LONG=x"}, "6=x |"},
      {"short flag does not fold long", kOptionFoldShort, {"--LONG=x"}, "-1!-1(--LONG)=x |"},
      {"word unfolded is positional", 0, {"WORD"}, " | WORD"},
      {"word folded", kOptionFoldWords, {"WORD"}, "7 |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trace(c.args, kKindsTable, c.flags), c.expected) << c.name;
  }
}

TEST(OptionParserTest, EmptyTableMatchesNothing) {
  // The row with a null text closes a table, so this one holds no options; a hyphenated argument
  // is still an error and a word still positional.
  const OptionSpec empty[] = {{-1, nullptr, kOptionNoValue}};
  EXPECT_EQ(Trace({"-a", "b"}, empty), "-1!-1(-a) | b");
  EXPECT_EQ(Trace({"word"}, empty), " | word");
}

}  // namespace
}  // namespace fennrick
