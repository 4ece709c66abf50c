#include "platform/message_text.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "platform/log.h"

namespace fennrick {
namespace {

using namespace std::string_literals;

TEST(ShowBytesTest, EveryByteCanBeTold) {
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain text as it is", "bin/game.so", "bin/game.so"},
      {"UTF-8 as it is", "caf\xC3\xA9/\xF0\x9F\x98\x80.txt", "caf\xC3\xA9/\xF0\x9F\x98\x80.txt"},
      {"a byte that is no character", "caf\xE9.txt", "caf<e9>.txt"},
      {"a backslash, which the logger would turn into '/'", "bin\\evil.dll", "bin<5c>evil.dll"},
      {"the escape's own opening", "a<e9>", "a<3c>e9>"},
      {"control characters", "a\nb\x7F\0"s, "a<0a>b<7f><00>"},
      {"a sequence cut short", "ok\xE2\x82", "ok<e2><82>"},
      {"an overlong form", "\xC0\xAF", "<c0><af>"},
      {"an encoded surrogate", "\xED\xA0\x80", "<ed><a0><80>"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "<f4><90><80><80>"},
      {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Invisible characters, each range by its first and last, and its neighbours as they are.
      {"C1 controls", "\xC2\x80|\xC2\x9B[0m|\xC2\x9F|\xC2\xA0",
       "<c2><80>|<c2><9b>[0m|<c2><9f>|\xC2\xA0"},
      {"zero-width characters and direction marks",
       "\xE2\x80\x8A|\xE2\x80\x8B|\xE2\x80\x8F|\xE2\x80\x90",
       "\xE2\x80\x8A|<e2><80><8b>|<e2><80><8f>|\xE2\x80\x90"},
      {"embeddings and overrides",
       "\xE2\x80\xA9|\xE2\x80\xAA|gpj.\xE2\x80\xAE" "exe|\xE2\x80\xAF",
       "\xE2\x80\xA9|<e2><80><aa>|gpj.<e2><80><ae>exe|\xE2\x80\xAF"},
      {"invisible operators and isolates",
       "\xE2\x81\x9F|\xE2\x81\xA0|\xE2\x81\xA4|\xE2\x81\xA5|\xE2\x81\xA6|\xE2\x81\xA9|\xE2\x81\xAA",
       "\xE2\x81\x9F|<e2><81><a0>|<e2><81><a4>|\xE2\x81\xA5|<e2><81><a6>|<e2><81><a9>|"
       "\xE2\x81\xAA"},
      {"the byte-order mark", "\xEF\xBB\xBE|\xEF\xBB\xBF" "config_info|\xEF\xBC\x80",
       "\xEF\xBB\xBE|<ef><bb><bf>config_info|\xEF\xBC\x80"},
      {"a character beyond U+FFFF whose low bits are those of U+200B", "\xF0\x92\x80\x8B",
       "\xF0\x92\x80\x8B"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowBytes(c.bytes), c.shown) << c.name;
}

// A wide name reads the same as its UTF-8 bytes through ShowBytes; one that has no UTF-8 form
// is said to be so rather than shown as a converter's error text.
TEST(ShowWideTextTest, ShowsTheUtf8BytesOrSaysTheTextDoesNotConvert) {
  EXPECT_EQ(ShowWideText(L"d\u00e9j\u00e0/\x1b[0m\\x<y"), "d\xC3\xA9j\xC3\xA0/<1b>[0m<5c>x<3c>y");
  EXPECT_EQ(ShowWideText(std::wstring(1, static_cast<wchar_t>(0xD800))), "(not valid Unicode)");
}

TEST(CheckUtf8PathTest, RefusesTextThatDoesNotConvert) {
  std::ostringstream log;
  std::streambuf* saved = std::cout.rdbuf(log.rdbuf());
  const bool good = CheckUtf8Path("game/caf\xC3\xA9", "The game directory's path");
  const bool bad = CheckUtf8Path("game/caf\xE9", "The game directory's path");
  // Restored before the expectations, so that std::cout cannot be left pointing at the buffer of
  // log once that is destroyed.
  std::cout.rdbuf(saved);
  EXPECT_TRUE(good);
  EXPECT_FALSE(bad);
  // Comparing the whole log also proves that the accepted path wrote nothing.
  EXPECT_EQ(log.str(),
            "[Err!] [Error] The game directory's path is not valid UTF-8: 'game/caf<e9>'.\n");
}

}  // namespace
}  // namespace fennrick
