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

// The code point of the well-formed character of `length` bytes (2 to 4) at `at`.
uint32_t CodePointAt(const std::string& text, size_t at, size_t length) {
  static const uint8_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  uint32_t codePoint = static_cast<uint8_t>(text[at]) & kLeadBits[length];
  for (size_t i = at + 1; i < at + length; ++i) {
    codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
  }
  return codePoint;
}

// Characters that print as nothing or change how the text around them prints: the C1 controls
// (U+009B starts a terminal control sequence as ESC '[' does), the zero-width characters and
// direction marks, the embeddings and overrides (U+202E shows what follows reversed), the
// invisible operators, the isolates and the byte-order mark.
bool IsInvisible(uint32_t codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0x9F) ||
         (codePoint >= 0x200B && codePoint <= 0x200F) ||
         (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2060 && codePoint <= 0x2064) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0xFEFF;
}

}  // namespace

std::string ShowBytes(const std::string& bytes) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  const auto escape = [&](uint8_t byte) {
    shown += '<';
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0xF];
    shown += '>';
  };
  for (size_t at = 0; at < bytes.size();) {
    const uint8_t byte = static_cast<uint8_t>(bytes[at]);
    if (byte < 0x80 && ShownAsItself(byte)) {
      shown += bytes[at++];
      continue;
    }
    const size_t length = byte < 0x80 ? 0 : MultiByteCharacterLength(bytes, at);
    if (length == 0) {
      escape(byte);
      ++at;
      continue;
    }
    if (IsInvisible(CodePointAt(bytes, at, length))) {
      for (size_t i = at; i < at + length; ++i) escape(static_cast<uint8_t>(bytes[i]));
    } else {
      shown.append(bytes, at, length);
    }
    at += length;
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
