#include "platform/glob_escape.h"

#include <glob.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/scoped_temp_dir.h"

namespace fennrick {
namespace {

TEST(GlobEscapeTest, EscapesEveryPatternCharacter) {
  EXPECT_EQ(EscapeGlobPattern(std::string("/games/My Game [Beta]/")),
            "/games/My Game \\[Beta\\]/");
  EXPECT_EQ(EscapeGlobPattern(std::string("a*b?c\\d")), "a\\*b\\?c\\\\d");
  EXPECT_EQ(EscapeGlobPattern(std::string("plain/dir/")), "plain/dir/");
  EXPECT_EQ(EscapeGlobPattern(std::wstring(L"x[1]*")), L"x\\[1\\]\\*");
}

// The escaped folder matches itself literally while the appended part still acts as a pattern;
// unescaped, "[Beta]" would be a character class and find nothing.
TEST(GlobEscapeTest, BracketedFolderGlobsLiterally) {
  testing::ScopedTempDir dir("glob [Beta]");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(testing::WriteTestFile(dir.Join("base.bin"), "x"));
  ASSERT_TRUE(testing::WriteTestFile(dir.Join("other.txt"), "x"));

  auto count = [](const std::string& pattern) {
    glob_t result{};
    const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &result);
    const size_t n = rc == 0 ? result.gl_pathc : 0;
    globfree(&result);
    return n;
  };
  EXPECT_EQ(count(dir.path() + "/*.bin"), 0u);
  EXPECT_EQ(count(EscapeGlobPattern(dir.path() + "/") + "*.bin"), 1u);
}

}  // namespace
}  // namespace fennrick
