/*
 * Escapes text for glob one character at a time, in a template shared by both string widths: a[1]
 * becomes a\[1\].
 */
#include "platform/glob_escape.h"

namespace fennrick {

namespace {

template <typename Text>
Text Escape(const Text& text) {
  Text escaped;
  // Leaves room for eight escapes before the string has to grow.
  escaped.reserve(text.size() + 8);
  for (const auto c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

std::string EscapeGlobPattern(const std::string& text) { return Escape(text); }
std::wstring EscapeGlobPattern(const std::wstring& text) { return Escape(text); }

}  // namespace fennrick
