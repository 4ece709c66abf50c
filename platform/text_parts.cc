/*
 * Cuts strings and byte buffers into pieces and fills numbered placeholders, keeping no state
 * between calls. The colon cut and the replacement are one template each, so narrow and wide texts
 * obey the same index rules. Placeholder filling formats one index at a time and passes it to the
 * replacement, which edits the caller's text in place; the splitting and cutting functions return
 * new strings.
 */
#include "platform/text_parts.h"

#include "platform/string_util.h"
#include "platform/text_functions.h"

namespace fennrick {

namespace {

// Room for "{" + any 64-bit index + "}" and the zero, so no index is ever cut short (a cut
// placeholder such as "{10000" would match inside "{100000}").
constexpr size_t kPlaceholderSize = 24;

template <typename Char>
std::basic_string<Char> AfterSecondLastColonOf(const Char* text) {
  const std::basic_string<Char> whole(text);
  const size_t last = whole.rfind(Char(':'));
  // An index of 0 or 1 would make last - 2 wrap to a huge size_t; an index of 2 would leave only
  // index 0 to look at.
  if (last == std::basic_string<Char>::npos || last <= 2) return whole;
  // Starting at last - 2 skips a colon adjacent to the last one. In "aa:bb:cc:dd" last is 8, the
  // scan starts at 6, finds 5 and returns "cc:dd". p is unsigned, so the bound of 1 also keeps it
  // from wrapping.
  for (size_t p = last - 2; p >= 1; --p) {
    if (whole[p] == Char(':')) return whole.substr(p + 1);
  }
  return whole;
}

template <typename Char>
bool ReplaceFirstOf(std::basic_string<Char>& text, const std::basic_string<Char>& from,
                    const std::basic_string<Char>& to) {
  const size_t at = text.find(from);
  if (at == std::basic_string<Char>::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

}  // namespace

std::string EmptyString() { return std::string(); }

void ExtractLowBytes(const uint8_t* buffer, uint64_t count, std::vector<uint8_t>& out) {
  out.clear();
  if (buffer == nullptr || count % 2 != 0) return;
  out.reserve(count / 4);
  for (uint64_t i = 0; i < count / 4; ++i) out.push_back(buffer[4 * i]);
}

void ExtractLowBytes(const std::vector<uint8_t>& input, std::vector<uint8_t>& out) {
  if (input.empty()) {
    out.clear();
    return;
  }
  // The pointer form clears its output before reading, which would destroy the input when out is
  // the same vector, so the result is built apart and moved in.
  std::vector<uint8_t> low;
  ExtractLowBytes(input.data(), input.size(), low);
  out = std::move(low);
}

std::string AfterSecondLastColon(const char* text) { return AfterSecondLastColonOf(text); }

std::wstring AfterSecondLastColon(const wchar_t* text) { return AfterSecondLastColonOf(text); }

bool ReplaceFirst(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  return ReplaceFirstOf(text, from, to);
}

std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> parts;
  size_t pos = 0;
  bool atEnd = false;  // the text ended inside a run of delimiters
  while (!delimiters.empty() && pos < text.size()) {
    const size_t i = text.find_first_of(delimiters, pos);
    if (i == std::string::npos) break;
    if (i > pos) parts.push_back(text.substr(pos, i - pos));
    pos = text.find_first_not_of(delimiters, i);
    if (pos == std::string::npos) {
      atEnd = true;
      break;
    }
  }
  if (!atEnd && pos < text.size()) parts.push_back(text.substr(pos));
  return parts;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // An empty separator would be found at pos forever; it splits nothing.
  while (!separator.empty()) {
    const size_t i = text.find(separator, pos);
    if (i == std::string::npos) break;
    if (i > pos) parts.push_back(text.substr(pos, i - pos));
    pos = i + separator.size();
  }
  // pos may equal text.size(), where substr is still valid and gives the final empty part:
  // "one::two::" ends with pos 10.
  if (pos > 0 || !text.empty()) parts.push_back(text.substr(pos));
  return parts;
}

std::string TextUpTo(const std::string& text, const std::string& delimiter, uint64_t start) {
  // A start beyond the text makes find return npos, so substr below is not reached with a position
  // that would make it throw.
  const size_t at = text.find(delimiter, start);
  if (at == std::string::npos) return std::string();
  return text.substr(start, at - start);
}

void SubstitutePlaceholders(std::string& text, const std::vector<std::string>& values) {
  char placeholder[kPlaceholderSize];
  for (size_t k = 0; k < values.size(); ++k) {
    FormatText(placeholder, sizeof placeholder, "{%zu}", k);
    ReplaceFirstOf(text, std::string(placeholder), values[k]);
  }
}

void SubstitutePlaceholders(std::wstring& text, const std::vector<std::wstring>& values) {
  wchar_t placeholder[kPlaceholderSize];
  for (size_t k = 0; k < values.size(); ++k) {
    // The size is passed in characters, where sizeof would count bytes. A negative result skips
    // this index, so a failed format is not used as a search text.
    if (WideFormatText(placeholder, kPlaceholderSize, L"{%zu}", k) < 0) continue;
    ReplaceFirstOf(text, std::wstring(placeholder), values[k]);
  }
}

}  // namespace fennrick
