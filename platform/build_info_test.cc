#include "platform/build_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace fennrick {
namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(BuildInfoTest, PlatformTexts) {
  EXPECT_EQ("64-bit", WordSizeText());
  EXPECT_EQ("Linux", OperatingSystemText());
  EXPECT_EQ("Linux 64-bit", PlatformText());
  EXPECT_EQ(L"64-bit", WideWordSizeText());
  EXPECT_EQ(L"Linux", WideOperatingSystemText());
  EXPECT_EQ(L"Linux 64-bit", WidePlatformText());
}

// True when text has the shape "Mmm dd yyyy hh:mm:ss": 'D' stands for a digit, 'd' for a digit or
// a blank (the padded day), 'M' for the month's letters; everything else must match exactly.
bool HasBuildDateShape(const std::string& text) {
  static const char kShape[] = "MMM dD DDDD DD:DD:DD";
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (text.size() != sizeof kShape - 1) return false;
  const size_t month = kMonths.find(text.substr(0, 3));
  if (month == std::string::npos || month % 3 != 0) return false;
  for (size_t i = 3; i < text.size(); ++i) {
    const bool digit = isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'D' && !digit) return false;
    if (kShape[i] == 'd' && !digit && text[i] != ' ') return false;
    if (kShape[i] != 'D' && kShape[i] != 'd' && kShape[i] != text[i]) return false;
  }
  return true;
}

TEST(BuildInfoTest, BuildDateHasMonthPaddedDayYearAndTime) {
  const std::string date = BuildDateText();
  EXPECT_TRUE(HasBuildDateShape(date)) << date;
  EXPECT_FALSE(HasBuildDateShape("Foo  7 2025 10:44:09"));
  EXPECT_TRUE(HasBuildDateShape("May  7 2025 10:44:09"));
  EXPECT_EQ(Widen(date), WideBuildDateText());
}

}  // namespace
}  // namespace fennrick
