#include "platform/build_info.h"

#include <gtest/gtest.h>

#include <regex>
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

TEST(BuildInfoTest, BuildDateHasMonthPaddedDayYearAndTime) {
  const std::string date = BuildDateText();
  EXPECT_TRUE(std::regex_match(
      date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} "
                       "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << date;
  EXPECT_EQ(Widen(date), WideBuildDateText());
}

}  // namespace
}  // namespace fennrick
