// Outside text in log messages: file names and paths shown so that every byte can be told, and
// the refusal of a path that is not UTF-8 and so cannot be converted for the catalogue.
#ifndef FENNRICK_PLATFORM_MESSAGE_TEXT_H_
#define FENNRICK_PLATFORM_MESSAGE_TEXT_H_

#include <string>

namespace fennrick {

// `bytes` with every byte that is not part of a well-formed UTF-8 character, every control
// character (0x00 to 0x1F, 0x7F, and the C1 controls U+0080 to U+009F), every byte of an
// invisible format character (U+200B to U+200F, U+202A to U+202E, U+2060 to U+2064, U+2066 to
// U+2069, U+FEFF), and every '\' and '<' shown as '<' + two lower-case hex digits + '>':
// "caf\xE9.txt" gives "caf<e9>.txt", "bin\evil.dll" gives "bin<5c>evil.dll", U+009B gives
// "<c2><9b>". So nothing in a name hides from the reader or reorders the text around it. The
// logger turns every backslash into '/', so a '\' could not be shown as itself.
std::string ShowBytes(const std::string& bytes);

// A wide text (a path or name) as every message shows it: its UTF-8 bytes through ShowBytes, or
// "(not valid Unicode)" when it does not convert.
std::string ShowWideText(const std::wstring& text);

// Logs at level 1 "[Error] <description> is not valid UTF-8: '<path shown with ShowBytes>'.\n".
// REQUIRES: `description` not null, the system's own text.
void LogNotUtf8(const std::string& path, const char* description);

// True when `path` is valid UTF-8 (IsValidUtf8); otherwise LogNotUtf8 and false.
bool CheckUtf8Path(const std::string& path, const char* description);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_MESSAGE_TEXT_H_
