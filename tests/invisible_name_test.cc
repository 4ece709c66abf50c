// End-to-end: names holding characters that print as nothing or change how the line prints (a
// C1 control, a right-to-left override, a byte-order mark) are shown with those characters'
// bytes escaped in generate's, list's and verify's lines, as other control bytes are.
#include <gtest/gtest.h>

#include <string>

#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/run_fennrick.h"

namespace fennrick::testing {
namespace {

TEST_F(GenerateTest, InvisibleCharactersInNamesAreShownEscaped) {
  // U+009B, the one-byte form of ESC '['; U+202E, which shows the rest of the line reversed;
  // U+FEFF, which shows nothing.
  Write("csi\xC2\x9B" "31m.dat", "a");
  Write("report\xE2\x80\xAE" "fdp.exe", "b");
  Write("\xEF\xBB\xBF" "base.dat", "c");
  WriteConfig(ConfigText("exclude_paths = [ \"Ondrafel\" ];"));
  // In catalogue order, by code point.
  const std::string shown[] = {"csi<c2><9b>31m.dat", "report<e2><80><ae>fdp.exe",
                               "<ef><bb><bf>base.dat"};

  const RunResult generate = RunWithEmptyStderr(Args());
  ASSERT_EQ(generate.exitStatus, 0) << generate.out;
  for (const std::string& name : shown) {
    EXPECT_TRUE(Contains(generate.out, "[Info] Hashing ./" + name + "...")) << generate.out;
  }

  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), Names(std::begin(shown), std::end(shown)));

  const RunResult verify = RunWithEmptyStderr({"-productid", kTestProductId, "verify", game_});
  EXPECT_EQ(verify.exitStatus, 0) << verify.out;
  for (const std::string& name : shown) {
    EXPECT_TRUE(Contains(verify.out, "[Info] [Success] Successfully verified '" + name + "'."))
        << verify.out;
  }
}

}  // namespace
}  // namespace fennrick::testing
