// End-to-end runs of generate on configuration files with text that the reader leaves unread:
// the run says where and goes on with what was read, as it always has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/generate_fixture.h"
#include "tests/run_fennrick.h"

namespace fennrick::testing {
namespace {

struct DroppedTextRunCase {
  const char* name;
  std::string searchOptions;  // the body of "search_options", which begins on line 7
  std::string warning;        // after "The configuration file '<path>' "
};

// A slip in "search_options" loses the runtime configuration section behind it, so the
// client's settings fall back to their defaults: the warning is what tells the studio.
TEST_F(GenerateTest, DroppedConfigurationTextIsReportedAndTheRunGoesOn) {
  const DroppedTextRunCase cases[] = {
      {"a number with its ';' missing",
       "exclude_paths = [ \"logs\" ];\nexclude_size_threshold = 1024",
       "has no ';' after the number on line 8: the text up to the ';' on line 12 is ignored: "
       "'}<0a>runtime_configuration<0a>{<0a>    max_active'.\n"},
      {"an unquoted string", "exclude_paths = [ \"logs\" ];\nexclude_extensions = log;",
       "is read only up to line 8: the text from there on is ignored: "
       "'log;<0a>}<0a>runtime_configuration<0a>{<0a>    max_a'.\n"},
  };
  for (const DroppedTextRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    WriteConfig(ConfigText(c.searchOptions));

    const RunResult run = RunWithEmptyStderr(Args());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(Contains(run.out,
                         "[Info] Generating the game's main catalogue alongside the associated "
                         "folder structure.\n"
                         "[Warn] [Warning] The configuration file '" +
                             config_ + "' " + c.warning + "[Info] Using config version: 2.\n"))
        << run.out;
    // Read as before: the lost section's settings are the defaults.
    EXPECT_TRUE(Contains(run.out,
                         "[Info]     Maximum amount of active client instances: 1\n"
                         "[Info]     Crash reporter name: N/A\n"
                         "[Info]     Game binary anti tamper solution: None\n"))
        << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"),
              (Names{"Ondrafel/Certificates/runtime.conf", "a.dat"}));
  }
}

}  // namespace
}  // namespace fennrick::testing
