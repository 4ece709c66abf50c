// Escaping for glob patterns: lets a caller glob below a directory whose own name holds pattern
// characters ('*', '?', '[') without that name acting as a pattern.
#ifndef FENNRICK_PLATFORM_GLOB_ESCAPE_H_
#define FENNRICK_PLATFORM_GLOB_ESCAPE_H_

#include <string>

namespace fennrick {

// `text` with a backslash put before every '*', '?', '[', ']' and '\', so that glob matches it
// literally. Append the real pattern after the escaped part.
std::string EscapeGlobPattern(const std::string& text);
std::wstring EscapeGlobPattern(const std::wstring& text);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_GLOB_ESCAPE_H_
