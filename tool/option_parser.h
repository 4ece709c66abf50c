// Walks an argument vector one option at a time against a table of options, matching exact names
// or unique abbreviations, and moves every positional argument behind the options in its order.
#ifndef FENNRICK_TOOL_OPTION_PARSER_H_
#define FENNRICK_TOOL_OPTION_PARSER_H_

#include <cstdint>
#include <memory>

namespace fennrick {

// One row of an option table. A row with a negative id ends the table.
struct OptionSpec {
  int32_t id;        // returned in OptionParser::optionId when the row matches
  const char* text;  // as written on the command line: "-inkey", "--help" or a word like "verify"
  int32_t kind;      // kOptionNoValue, kOptionValue, kOptionAttachedValue or kOptionOptionalValue
};

// Argument kinds.
enum : int32_t {
  kOptionNoValue = 0,        // a value given with '=' is an error
  kOptionValue = 1,          // value after '=' or as the next argument
  kOptionAttachedValue = 2,  // value after '=', after the letter (flag 0x04), or rest of a group
  kOptionOptionalValue = 3,  // value after '=' (or after the letter) when present
};

// Parser flag bits.
enum : int32_t {
  kOptionExactOnly = 0x01,        // abbreviations are not accepted
  kOptionAttachedLetter = 0x04,   // '-oVALUE' for one-letter options of kinds 2 and 3
  kOptionGroups = 0x08,           // '-abc' that matches no row is a group of one-letter options
  kOptionNoErrors = 0x20,         // unrecognised '-x' is positional; values may begin with '-'
  kOptionStrictValues = 0x40,     // '=' on a kind-1 option is an error
  kOptionFoldShort = 0x100,       // A-Z match a-z for short options ('-' and one character)
  kOptionFoldLong = 0x200,        // the same for long options
  kOptionFoldWords = 0x400,       // the same for words (no leading '-')
};

// Error codes left in OptionParser::lastError.
enum : int32_t {
  kOptionUnrecognised = -1,    // an argument beginning with '-' matches no row
  kOptionAmbiguous = -2,       // abbreviates two or more rows and matches none exactly
  kOptionUnexpectedValue = -3,  // '=' value on a kind-0 option
  kOptionValueNotAllowed = -4,  // '=' value on a kind-1 option with kOptionStrictValues
  kOptionMissingValue = -5,     // no value where one is needed
  kOptionValueIsOption = -6,    // the next argument, taken as a value, begins with '-'
};

// The table the tool itself parses its command line with.
extern const OptionSpec kToolOptions[];

// Parses in place: it reorders the pointers of `arguments` and writes a zero byte over the '=' of
// '-name=value' (restored when the argument turns out to be positional). Element 0 is never
// examined. `arguments`, its texts and `options` must outlive the parser. Writes no message.
class OptionParser {
 public:
  OptionParser(int32_t argumentCount, char** arguments, const OptionSpec* options, int32_t flags);
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  // True when the step produced an option or an error: read lastError, optionId, optionText and
  // optionArgument. False when no option is left: the positional arguments are then the elements
  // lastIndex to argumentCount - 1, in their order of appearance.
  bool Advance();

  // Row index of the matching option, -1 when none matches, -2 when the match is ambiguous.
  int32_t FindOption(const char* text) const;

  // -1 for an exact match, the number of matched characters when `argumentText` is a proper
  // abbreviation of `optionText`, else 0.
  int32_t MatchLength(const char* optionText, const char* argumentText) const;

  // Takes the next letter of a group. True when it yielded an option or a missing-value error.
  bool NextGroupedOption();

  // Moves the `count` elements starting at `start` to the end of the vector, behind those moved
  // before, and shrinks lastIndex by `count`. A range outside the vector is ignored.
  void RotateArguments(int32_t start, int32_t count);

  const OptionSpec* options;
  int32_t flags;
  int32_t optionIndex = 0;      // where the current step began its search
  int32_t optionId = -1;        // id of the option found by the last step; -1 when none
  int32_t nextIndex = 1;        // next argument to examine
  int32_t lastIndex;            // positional arguments already moved lie from here to the end
  int32_t argumentCount;
  char** arguments;
  const char* optionText = nullptr;   // the matched row's text, or the offending argument
  char* optionArgument = nullptr;     // the option's value, or null
  char* groupCursor = nullptr;        // position inside a group of one-letter options
  char shortOption[3] = {'-', '\0', '\0'};
  int32_t lastError = 0;
  // Holds argumentCount pointers for vectors of more than kLocalShuffleSize elements; when it is
  // null (short vectors, or the allocation failed) moves go through a local buffer of
  // kLocalShuffleSize pointers, in pieces no larger than that.
  std::unique_ptr<char*[]> shuffleBuffer;

  static constexpr int32_t kLocalShuffleSize = 50;
};

}  // namespace fennrick

#endif  // FENNRICK_TOOL_OPTION_PARSER_H_
