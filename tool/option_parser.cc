/*
 * Steps through an argument vector in place, matching arguments against an option table and
 * gathering the positional ones at the end. Advance makes one step: it scans from nextIndex up to
 * lastIndex, has FindOption compare an argument with the rows through MatchLength, moves the
 * positionals it passed with RotateArguments and then settles the option's value. An argument that
 * opens a group of one-letter options sets groupCursor, and later steps take letters from it
 * through NextGroupedOption before going on to further arguments. Each step overwrites the result
 * fields, so a caller must read them before the next call.
 */
#include "tool/option_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fennrick {

// A new row can make a working abbreviation ambiguous: where abbreviations are accepted, "-incr"
// fits only "-incrl", but "-inc" fits both "-incert" and "-incrl" and is refused.
const OptionSpec kToolOptions[] = {
    {8, "-incert", kOptionValue},
    {9, "-incrl", kOptionValue},
    {10, "-inkey", kOptionValue},
    {7, "-target_file", kOptionValue},
    {6, "-outname", kOptionValue},
    {2, "-productid", kOptionValue},
    {11, "-target_game_dir", kOptionValue},
    {4, "verify", kOptionValue},
    {5, "list", kOptionValue},
    {12, "-gamedev", kOptionNoValue},
    {0, "-?", kOptionNoValue},
    {0, "--help", kOptionNoValue},
    {1, "--version", kOptionNoValue},
    {3, "-v", kOptionNoValue},
    {-1, nullptr, kOptionNoValue},
};

namespace {

char FoldLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

OptionParser::OptionParser(int32_t argumentCount, char** arguments, const OptionSpec* options,
                           int32_t flags)
    : options(options),
      flags(flags),
      lastIndex(std::max(argumentCount, 0)),
      argumentCount(std::max(argumentCount, 0)),
      arguments(arguments) {
  // The member is meant here, not the parameter of the same name, which may still be negative.
  if (this->argumentCount > kLocalShuffleSize) {
    // Without the buffer the moves fall back to the local one, piece by piece.
    shuffleBuffer.reset(new (std::nothrow) char*[static_cast<size_t>(this->argumentCount)]);
  }
}

int32_t OptionParser::MatchLength(const char* optionText, const char* argumentText) const {
  if (optionText == nullptr || argumentText == nullptr) return 0;

  int32_t classBit;
  // The table's text decides the class, not the argument. Character 1 is tested before character
  // 2, so a lone "-" is not read past its end.
  if (optionText[0] != '-') {
    classBit = kOptionFoldWords;
  } else if (optionText[1] != '\0' && optionText[2] == '\0') {
    classBit = kOptionFoldShort;
  } else {
    classBit = kOptionFoldLong;
  }
  const bool fold = (flags & classBit) != 0;

  const char* o = optionText;
  const char* a = argumentText;
  while (*o == '-' && *a == '-') {
    ++o;
    ++a;
  }
  // '-x' never matches '--x', and an option with hyphens never matches a word.
  if ((*o == '-') != (*a == '-')) return 0;

  int32_t count = 0;
  while (*o != '\0' && (fold ? FoldLetter(*o) == FoldLetter(*a) : *o == *a)) {
    ++o;
    ++a;
    ++count;
  }
  // An argument that goes on after the option's text has ended is no match: "-vx" does not fit
  // "-v".
  if (*o == '\0') return *a == '\0' ? -1 : 0;
  return *a == '\0' ? count : 0;
}

int32_t OptionParser::FindOption(const char* text) const {
  if (options == nullptr || options[0].id < 0) return -1;

  int32_t bestRow = -1;
  int32_t bestLength = 0;
  int32_t previousBestLength = 0;
  for (int32_t row = 0; options[row].id >= 0; ++row) {
    const int32_t m = MatchLength(options[row].text, text);
    if (m == -1) return row;
    // Abbreviations of the same argument all score alike, so a second fitting row makes both
    // lengths equal. For "-in", "-incert" gives 0 and 2, then "-incrl" gives 2 and 2, which is
    // reported as ambiguous. An exact match in a later row still wins, because it returns at once.
    if (m > 0 && m >= bestLength) {
      previousBestLength = bestLength;
      bestLength = m;
      bestRow = row;
    }
  }
  if ((flags & kOptionExactOnly) != 0 || bestRow < 0) return -1;
  return bestLength > previousBestLength ? bestRow : kOptionAmbiguous;
}

bool OptionParser::NextGroupedOption() {
  if (groupCursor == nullptr || *groupCursor == '\0') return false;
  shortOption[1] = *groupCursor;
  ++groupCursor;
  optionId = -1;
  optionText = nullptr;
  optionArgument = nullptr;
  lastError = 0;

  const int32_t savedFlags = flags;
  // Without exact matching, a single letter such as "-o" would be taken as an abbreviation of a
  // longer option like "-outname".
  flags |= kOptionExactOnly;
  const int32_t row = FindOption(shortOption);
  flags = savedFlags;

  if (row < 0) {
    // This points into the parser's own buffer, so the text changes when the next letter is taken.
    optionText = shortOption;
    lastError = row;
    return false;
  }
  optionText = options[row].text;
  if (options[row].kind == kOptionNoValue) {
    optionId = options[row].id;
    return true;
  }
  if (options[row].kind == kOptionAttachedValue && *groupCursor != '\0') {
    optionId = options[row].id;
    optionArgument = groupCursor;
    groupCursor += strlen(groupCursor);
    return true;
  }
  lastError = kOptionMissingValue;
  return true;
}

// Everything behind the range slides left by `count`, positionals moved earlier included, so
// lastIndex drops by the same amount. With {tool, a, b, -v}, start 1 and count 2 give {tool, -v,
// a, b}, and lastIndex goes from 4 to 2.
void OptionParser::RotateArguments(int32_t start, int32_t count) {
  if (count <= 0 || start < 0 || start > argumentCount - count) return;

  char* localBuffer[kLocalShuffleSize];
  char** buffer = shuffleBuffer ? shuffleBuffer.get() : localBuffer;
  const int32_t capacity = shuffleBuffer ? argumentCount : kLocalShuffleSize;

  // Moving the range piece by piece, each piece to the very end, keeps the pieces in order.
  for (int32_t remaining = count; remaining > 0;) {
    const int32_t piece = std::min(remaining, capacity);
    std::copy(arguments + start, arguments + start + piece, buffer);
    std::copy(arguments + start + piece, arguments + argumentCount, arguments + start);
    std::copy(buffer, buffer + piece, arguments + argumentCount - piece);
    remaining -= piece;
  }
  lastIndex -= count;
}

bool OptionParser::Advance() {
  for (;;) {
    if (groupCursor != nullptr && *groupCursor != '\0') {
      bool found;
      // With kOptionNoErrors, unknown letters are skipped; if none of the rest fits, the search
      // goes on with the next argument. Otherwise one letter is taken and its error reported.
      do {
        found = NextGroupedOption();
      } while (*groupCursor != '\0' && !found && (flags & kOptionNoErrors) != 0);
      if (found || (flags & kOptionNoErrors) == 0) return true;
    }

    groupCursor = nullptr;
    optionIndex = nextIndex;
    optionId = -1;
    optionText = nullptr;
    optionArgument = nullptr;
    lastError = 0;

    int32_t i = optionIndex;
    int32_t row = -1;
    char* argument = nullptr;
    bool startedGroup = false;
    for (; i < lastIndex; ++i) {
      argument = arguments[i];
      optionArgument = nullptr;
      char* cutEquals = nullptr;
      if (argument[0] == '-') {
        cutEquals = strchr(argument + 1, '=');
        if (cutEquals != nullptr) {
          *cutEquals = '\0';
          optionArgument = cutEquals + 1;
        }
      }

      row = FindOption(argument);

      if (row < 0 && cutEquals == nullptr && argument[0] == '-' && argument[1] != '\0' &&
          argument[1] != '-' && argument[2] != '\0') {
        if ((flags & kOptionAttachedLetter) != 0) {
          shortOption[1] = argument[1];
          const int32_t letterRow = FindOption(shortOption);
          if (letterRow >= 0 && (options[letterRow].kind == kOptionAttachedValue ||
                                 options[letterRow].kind == kOptionOptionalValue)) {
            optionArgument = argument + 2;
            row = letterRow;
          }
        }
        if (row < 0 && (flags & kOptionGroups) != 0) {
          groupCursor = argument + 1;
          ++nextIndex;
          RotateArguments(optionIndex, i - optionIndex);
          startedGroup = true;
          break;
        }
      }

      if (row >= 0) break;
      if (argument[0] == '-' && (flags & kOptionNoErrors) == 0) break;
      // Positional: it keeps its text whole.
      if (cutEquals != nullptr) *cutEquals = '=';
      optionArgument = nullptr;
    }
    // Back at the top, the group's first letter is taken as this step's result.
    if (startedGroup) continue;

    if (i >= lastIndex) {
      RotateArguments(optionIndex, i - optionIndex);
      return false;
    }

    ++nextIndex;
    int32_t kind = kOptionNoValue;
    if (row < 0) {
      // A '=' cut above stays cut here, so "-foo=1" is reported as "-foo", with "1" left in
      // optionArgument.
      optionText = argument;
      lastError = row;
    } else {
      optionId = options[row].id;
      optionText = options[row].text;
      kind = options[row].kind;
      if (kind == kOptionNoValue && optionArgument != nullptr) {
        lastError = kOptionUnexpectedValue;
      } else if (kind == kOptionValue && optionArgument != nullptr &&
                 (flags & kOptionStrictValues) != 0) {
        lastError = kOptionValueNotAllowed;
      } else if (kind == kOptionAttachedValue && optionArgument == nullptr) {
        lastError = kOptionMissingValue;
      }
    }

    // This must come before the value is fetched: it puts the option at optionIndex and its
    // follower at nextIndex. From {tool, a, -inkey, k} it makes {tool, -inkey, k, a} with
    // lastIndex 3, so "k" becomes the value. In {tool, a, -inkey}, lastIndex falls to 2 and the
    // value is reported missing instead of "a" being taken.
    RotateArguments(optionIndex, i - optionIndex);

    if (lastError == 0 && row >= 0 && kind == kOptionValue && optionArgument == nullptr) {
      if (nextIndex + 1 > lastIndex) {
        lastError = kOptionMissingValue;
      } else if ((flags & kOptionNoErrors) == 0 && arguments[nextIndex][0] == '-') {
        lastError = kOptionValueIsOption;
      } else {
        optionArgument = arguments[nextIndex];
        ++nextIndex;
      }
    }
    return true;
  }
}

}  // namespace fennrick
