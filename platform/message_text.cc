/*
 * Makes bytes that may not be valid text fit for a log message. ShowBytes copies printable ASCII
 * and well-formed UTF-8 characters and writes other bytes in hex between angle brackets; the
 * wide-text and path functions build on it.
 */
#include "platform/message_text.h"

#include <cstddef>
#include <cstdint>

#include "platform/log.h"
#include "platform/text_encoding.h"

namespace fennrick {

namespace {

// Length of the well-formed UTF-8 character of more than one byte at `at`, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
size_t MultiByteCharacterLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  // These bounds apply to the second byte only. For lead E0 it must be at least A0, so the
  // overlong E0 80 80 is refused; for ED it stops at 9F, which keeps surrogates out.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past a character cut off at the end.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// '<' is escaped because it opens an escape, and the backslash because Log would turn it into '/'.
bool ShownAsItself(uint8_t byte) {
  return byte >= 0x20 && byte != 0x7F && byte != '\\' && byte != '<';
}

}  // namespace

std::string ShowBytes(const std::string& bytes) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const uint8_t byte = static_cast<uint8_t>(bytes[at]);
    if (byte < 0x80 && ShownAsItself(byte)) {
      shown += bytes[at++];
      continue;
    }
    if (const size_t length = byte < 0x80 ? 0 : MultiByteCharacterLength(bytes, at)) {
      shown.append(bytes, at, length);
      at += length;
      continue;
    }
    // Only one byte is consumed, so reading resumes at the next: C3 28 gives "<c3>(".
    shown += '<';
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0xF];
    shown += '>';
    ++at;
  }
  return shown;
}

std::string ShowWideText(const std::wstring& text) {
  std::string utf8;
  if (!wchar_to_utf8(text, utf8)) return "(not valid Unicode)";
  return ShowBytes(utf8);
}

void LogNotUtf8(const std::string& path, const char* description) {
  Log(1, "[Error] %s is not valid UTF-8: '%s'.\n", description, ShowBytes(path).c_str());
}

bool CheckUtf8Path(const std::string& path, const char* description) {
  if (IsValidUtf8(path)) return true;
  LogNotUtf8(path, description);
  return false;
}

}  // namespace fennrick
