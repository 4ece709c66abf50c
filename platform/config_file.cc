#include "platform/config_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/string_util.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

bool IsBlank(char c) { return c == ' ' || c == ';' || c == '\t' || c == '\r'; }

// Bytes that end a section name, and those that end a key.
constexpr std::string_view kNameTerminators(" \t\r\n:", 5);
constexpr std::string_view kKeyTerminators(" \t\r\n=", 5);

std::string QuotedText(std::string_view text) {
  std::string result(text);
  CollapseBackslashRuns(result);
  return result;
}

// White space and ';': bytes that hold no value when they are all that a stop leaves unread.
bool HoldsNoValue(char c) { return c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n'; }

bool HoldsOnlyNoValue(std::string_view text) {
  return std::all_of(text.begin(), text.end(), HoldsNoValue);
}

// The line, counted from 1, that holds the byte at `at`.
size_t LineOf(std::string_view text, size_t at) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// How much of the unread text a warning shows: enough to find the place in the file.
constexpr size_t kExcerptSize = 40;

// The first kExcerptSize bytes of `text`, shortened so as not to end inside a UTF-8 character,
// shown through ShowBytes.
std::string Excerpt(std::string_view text) {
  size_t size = std::min(text.size(), kExcerptSize);
  if (size < text.size()) {
    for (size_t back = 0; back < 3 && size > 0 && (static_cast<uint8_t>(text[size]) & 0xC0) == 0x80;
         ++back) {
      --size;
    }
  }
  return ShowBytes(std::string(text.substr(0, size)));
}

// "The configuration file '<path>'", or "The configuration text" for text not read from a file.
std::string Source(std::string_view path) {
  if (path.empty()) return "The configuration text";
  return "The configuration file '" + std::string(path) + "'";
}

// Logs that the parse stopped at `at`, unless nothing but white space is left from there.
void WarnIfStoppedEarly(std::string_view text, size_t at, std::string_view path) {
  if (at >= text.size() || HoldsOnlyNoValue(text.substr(at))) return;
  Log(2, "[Warning] %s is read only up to line %zu: the text from there on is ignored: '%s'.\n",
      Source(path).c_str(), LineOf(text, at), Excerpt(text.substr(at)).c_str());
}

// An integer's value runs up to the next ';' and only its leading digits count: logs when that
// reaches past the number's own line over more than white space, which happens when the ';'
// after a number is missing. `end` is the position of that ';'.
void WarnIfIntegerSwallowsLines(std::string_view text, size_t start, size_t end,
                                std::string_view path) {
  const size_t lineEnd = text.find('\n', start);
  if (lineEnd == std::string_view::npos || lineEnd >= end) return;
  const std::string_view swallowed = text.substr(lineEnd, end - lineEnd);
  const auto first = std::find_if_not(swallowed.begin(), swallowed.end(), HoldsNoValue);
  if (first == swallowed.end()) return;
  Log(2,
      "[Warning] %s has no ';' after the number on line %zu: the text up to the ';' on line %zu "
      "is ignored: '%s'.\n",
      Source(path).c_str(), LineOf(text, start), LineOf(text, end),
      Excerpt(swallowed.substr(static_cast<size_t>(first - swallowed.begin()))).c_str());
}

// Line numbers of positions asked for in ascending order, so that the text is counted once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}

  // The line, counted from 1, that holds the byte at `at`.
  size_t LineAt(size_t at) {
    if (at < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    line_ += static_cast<size_t>(std::count(text_.begin() + counted_, text_.begin() + at, '\n'));
    counted_ = at;
    return line_;
  }

 private:
  std::string_view text_;
  size_t counted_ = 0;
  size_t line_ = 1;
};

// Everything from the "/*" on has been taken as a comment, with no "*/" to end it: typically a
// "/*" written inside a '#' or "//" comment.
void WarnEndsInBlockComment(size_t openedLine, std::string_view path) {
  Log(2,
      "[Warning] %s ends inside the comment opened with '/*' on line %zu: the text from there on "
      "is ignored.\n",
      Source(path).c_str(), openedLine);
}

}  // namespace

// One linear pass with the same result as replacing the first pair of backslashes by one until
// none is left, which would be quadratic on long runs.
void CollapseBackslashRuns(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\\' && out > 0 && text[out - 1] == '\\') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

bool ConfigFile::Load(const std::string& path) { return LoadFile(utf8_to_wchar(path)); }

bool ConfigFile::LoadFile(const std::wstring& path) {
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  if (ReadBoundedFile(path.c_str(), kMaxConfigFileSize, bytes) != BoundedReadResult::kRead) {
    return false;
  }
  return Parse(std::string(bytes.begin(), bytes.end()), ShowWideText(path));
}

bool ConfigFile::LoadFromString(const std::string& text) { return Parse(text); }

const ConfigSection& ConfigFile::GetSection(std::string& name) const {
  StrToLowerInPlace(name.data());
  const auto found = sections.find(name);
  return found == sections.end() ? defaultSection : found->second;
}

bool ConfigFile::Parse(const std::string& text, std::string_view shownPath) {
  const size_t length = text.size();
  if (length == 0) return false;
  if (length == 1) {
    WarnIfStoppedEarly(text, 0, shownPath);
    return true;
  }

  size_t i = 0;
  bool inLineComment = false;
  bool inBlockComment = false;
  size_t blockCommentLine = 0;  // where the open block comment began
  // Not null while inside a section's block; points into `sections`, whose nodes never move.
  ConfigSection* section = nullptr;
  std::string sectionName;
  std::string pendingKey;
  std::string pendingKeyAsWritten;
  size_t pendingKeyLine = 0;
  bool hasPendingKey = false;

  const size_t source = placeSources.size();
  placeSources.emplace_back(shownPath);
  LineCounter lines(text);
  // Records the pending key where its value was stored, in the section that received it.
  const auto placeKey = [&] {
    places.push_back({source, pendingKeyLine, sectionName, pendingKeyAsWritten, true});
  };

  // Every "return stop()" below is the lenient stop: what was stored stays, and text left unread
  // from `i` on is reported.
  const auto stop = [&] {
    WarnIfStoppedEarly(text, i, shownPath);
    return true;
  };
  // The end of the text.
  const auto end = [&] {
    if (inBlockComment) WarnEndsInBlockComment(blockCommentLine, shownPath);
    return true;
  };
  for (;;) {
    while (i < length && IsBlank(text[i])) ++i;
    if (i >= length) return end();

    const char c = text[i];
    const char next = i + 1 < length ? text[i + 1] : '\0';
    if (c == '#') {
      inLineComment = true;
      i += 1;
    } else if (c == '/' && next == '/') {
      inLineComment = true;
      i += 2;
    } else if (c == '/' && next == '*') {
      if (!inBlockComment) blockCommentLine = lines.LineAt(i);
      inBlockComment = true;
      inLineComment = true;
      i += 2;
    } else if (c == '*' && inBlockComment && next == '/') {
      inBlockComment = false;
      inLineComment = false;
      i += 2;
    } else if (c == '\n') {
      if (!inBlockComment) inLineComment = false;
      i += 1;
    } else if (inLineComment) {
      i += 1;
    } else if (section == nullptr) {
      // A section name, then its block at the next '{'.
      if (c == ':') return stop();
      const size_t terminator = text.find_first_of(kNameTerminators, i);
      if (terminator == std::string::npos) return stop();
      std::string name = text.substr(i, terminator - i);
      places.push_back({source, lines.LineAt(i), std::string(), name, false});
      StrToLowerInPlace(name.data());
      places.back().section = name;
      section = &sections[name];
      sectionName = std::move(name);
      const size_t brace = text.find('{', terminator + 1);
      if (brace == std::string::npos) return stop();
      i = brace + 1;
    } else if (c == '}') {
      // A pending key stays pending and takes the first value of the next section.
      section = nullptr;
      sectionName.clear();
      i += 1;
    } else if (!hasPendingKey) {
      if (c == '=') return stop();
      const size_t terminator = text.find_first_of(kKeyTerminators, i);
      if (terminator == std::string::npos) return stop();
      pendingKeyAsWritten = text.substr(i, terminator - i);
      pendingKeyLine = lines.LineAt(i);
      pendingKey = pendingKeyAsWritten;
      StrToLowerInPlace(pendingKey.data());
      hasPendingKey = true;
      const size_t value = text.find_first_not_of(kKeyTerminators, terminator);
      if (value == std::string::npos) return stop();
      i = value;
    } else {
      if (c == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) return stop();
        section->strings[pendingKey] =
            QuotedText(std::string_view(text).substr(i + 1, close - i - 1));
        placeKey();
        i = close + 1;
      } else if (c == '[') {
        const size_t close = text.find(']', i + 1);
        if (close == std::string::npos || close == i + 1) return stop();
        if (!ParseList(*section, pendingKey, std::string_view(text).substr(i + 1, close - i - 1))) {
          return false;
        }
        placeKey();
        i = close + 1;
      } else if (c == '(') {
        const size_t close = text.find(')', i + 1);
        if (close == std::string::npos || close == i + 1) return stop();
        ParseDictionary(*section, pendingKey, std::string_view(text).substr(i + 1, close - i - 1));
        placeKey();
        i = close + 1;
      } else if (c >= '0' && c <= '9') {
        section->booleans[pendingKey] = c != '0';
        placeKey();
        const size_t semicolon = text.find(';', i);
        if (semicolon == std::string::npos) return stop();
        WarnIfIntegerSwallowsLines(text, i, semicolon, shownPath);
        ParseInteger(*section, pendingKey, std::string_view(text).substr(i, semicolon - i));
        i = semicolon + 1;
      } else {
        // Only the first four or five bytes are compared, and the byte after the word is
        // skipped unexamined: "trueish" is true and "true}" swallows the brace.
        const size_t left = length - i;
        if (left < 4) return stop();
        if (StrNEqualNoCase(text.c_str() + i, "true", 4)) {
          section->booleans[pendingKey] = true;
          placeKey();
          i += 5;
        } else if (left == 4) {
          return stop();
        } else if (StrNEqualNoCase(text.c_str() + i, "false", 5)) {
          section->booleans[pendingKey] = false;
          placeKey();
          i += 6;
        } else {
          return stop();
        }
      }
      hasPendingKey = false;
      pendingKey.clear();
    }

    // The last byte is read only when the blank-skipping lands on it. Left unread, it is reported
    // unless it lies in a comment or closes the block: neither holds a value.
    if (i + 1 >= length) {
      if (inLineComment || (section != nullptr && i < length && text[i] == '}')) return end();
      return stop();
    }
  }
}

void ConfigFile::WarnUnreadText(const std::vector<ConfigSectionKeys>& readKeys) const {
  for (const ConfigPlace& place : places) {
    const auto reader = std::find_if(
        readKeys.begin(), readKeys.end(),
        [&](const ConfigSectionKeys& entry) { return entry.section == place.section; });
    const std::string source = Source(placeSources[place.source]);
    if (!place.isKey) {
      if (reader != readKeys.end()) continue;
      Log(2,
          "[Warning] %s has a section on line %zu that the tool does not read, so its settings "
          "are ignored: '%s'.\n",
          source.c_str(), place.line, ShowBytes(place.name).c_str());
      continue;
    }
    if (reader == readKeys.end()) continue;
    std::string key = place.name;
    StrToLowerInPlace(key.data());
    const std::string_view* const keysEnd = reader->keys + reader->keyCount;
    if (std::find(reader->keys, keysEnd, key) != keysEnd) continue;
    Log(2,
        "[Warning] %s has a key on line %zu that the tool does not read in the section '%s', so "
        "its value is ignored: '%s'.\n",
        source.c_str(), place.line, ShowBytes(place.section).c_str(),
        ShowBytes(place.name).c_str());
  }
}

bool ConfigFile::ParseInteger(ConfigSection& section, const std::string& key,
                              std::string_view text) {
  // Wraps like 32-bit two's complement: "4294967295" is -1, "4294967296" is 0.
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  section.integers[key] = static_cast<int64_t>(static_cast<int32_t>(value));
  return true;
}

bool ConfigFile::ParseList(ConfigSection& section, const std::string& key,
                           std::string_view text) {
  std::vector<std::string> elements;
  size_t p = 0;
  while (p < text.size()) {
    const size_t open = text.find('"', p);
    if (open == std::string_view::npos || open + 1 >= text.size()) break;
    const size_t close = text.find('"', open + 1);
    // An unterminated last element is dropped.
    if (close == std::string_view::npos) break;
    if (close > open + 1) {
      std::string element = QuotedText(text.substr(open + 1, close - open - 1));
      if (element.find('\n') != std::string::npos) return false;
      elements.push_back(std::move(element));
    }
    p = close + 1;
  }
  std::vector<std::string>& list = section.lists[key];
  for (std::string& element : elements) list.push_back(std::move(element));
  return true;
}

bool ConfigFile::ParseDictionary(ConfigSection& section, const std::string& key,
                                 std::string_view text) {
  std::map<std::string, std::string> pairs;
  size_t p = 0;
  while (p < text.size()) {
    const size_t nameOpen = text.find('"', p);
    if (nameOpen == std::string_view::npos) break;
    const size_t nameClose = text.find('"', nameOpen + 1);
    if (nameClose == std::string_view::npos || nameClose == nameOpen + 1) break;
    const size_t valueOpen = text.find('"', nameClose + 1);
    if (valueOpen == std::string_view::npos) break;
    const size_t valueClose = text.find('"', valueOpen + 1);
    if (valueClose == std::string_view::npos || valueClose == valueOpen + 1) break;
    std::string name = QuotedText(text.substr(nameOpen + 1, nameClose - nameOpen - 1));
    std::string value = QuotedText(text.substr(valueOpen + 1, valueClose - valueOpen - 1));
    // The first pair of a name wins.
    pairs.emplace(std::move(name), std::move(value));
    // Two bytes on: a name quoted directly after a value's closing quote is missed, as files
    // written for this reader expect.
    p = valueClose + 2;
  }
  // A name already present keeps its earlier value.
  std::map<std::string, std::string>& dictionary = section.dictionaries[key];
  for (auto& pair : pairs) dictionary.emplace(pair.first, std::move(pair.second));
  return true;
}

}  // namespace fennrick
