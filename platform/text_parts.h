// Taking texts apart and filling them in: splitting at delimiters or a separator, the text up to
// a delimiter or after the second-to-last colon, every fourth byte of a buffer, and replacing
// "{0}", "{1}", ... placeholders by values.
#ifndef FENNRICK_PLATFORM_TEXT_PARTS_H_
#define FENNRICK_PLATFORM_TEXT_PARTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace fennrick {

std::string EmptyString();

// Empties out; for a non-null buffer with an even count, out receives byte 4 * i of the buffer
// for every whole 4-byte unit i (the lowest byte of each little-endian unit). A null buffer or an
// odd count leaves out empty. The second form reads input, which may be out itself.
void ExtractLowBytes(const uint8_t* buffer, uint64_t count, std::vector<uint8_t>& out);
void ExtractLowBytes(const std::vector<uint8_t>& input, std::vector<uint8_t>& out);

// The text after its second-to-last ':' (so the last ':' and what follows it are kept). The
// colon just before the last one and a colon at index 0 do not count; a text with fewer
// counting colons is returned whole. REQUIRES: text not null.
std::string AfterSecondLastColon(const char* text);
std::wstring AfterSecondLastColon(const wchar_t* text);

// Wide twin of ReplaceFirst: the first occurrence of from becomes to; false when there is none.
// An empty from matches at position 0.
bool ReplaceFirst(std::wstring& text, const std::wstring& from, const std::wstring& to);

// The parts of text between runs of delimiter bytes; runs and delimiters at either end produce
// no empty parts. A non-empty text without any delimiter (or with an empty delimiter set) is
// one part; an empty text gives no parts.
std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters);

// The parts of text between occurrences of separator. Adjacent separators and one at the start
// produce no empty part; one at the end produces a final empty part. A non-empty text without
// the separator is one part (also for an empty separator); an empty text gives no parts.
std::vector<std::string> Split(const std::string& text, const std::string& separator);

// text from start up to the first delimiter found at or after start (excluded); "" when the
// delimiter does not occur there or start lies beyond the text. An empty delimiter gives "".
std::string TextUpTo(const std::string& text, const std::string& delimiter, uint64_t start);

// For k = 0, 1, ... in order, replaces the first occurrence of "{k}" in the text as modified so
// far by values[k]. Later occurrences of "{k}" stay; a value holding "{j}" for a later j is
// substituted in turn.
void SubstitutePlaceholders(std::string& text, const std::vector<std::string>& values);
void SubstitutePlaceholders(std::wstring& text, const std::vector<std::wstring>& values);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_TEXT_PARTS_H_
