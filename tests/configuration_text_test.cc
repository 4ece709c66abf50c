// End-to-end runs of generate on configuration files with text that the reader leaves unread or
// that nothing reads: the run says where and goes on with what was read, as it always has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_text.h"
#include "tests/generate_fixture.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

struct DroppedTextRunCase {
  const char* name;
  std::string searchOptions;          // the body of "search_options", which begins on line 7
  std::vector<std::string> warnings;  // each after "The configuration file '<path>' "
};

// A slip in "search_options" loses the runtime configuration section behind it, so the
// client's settings fall back to their defaults: the warning is what tells the studio.
TEST_F(GenerateTest, DroppedConfigurationTextIsReportedAndTheRunGoesOn) {
  const DroppedTextRunCase cases[] = {
      {"a number with its ';' missing",
       "exclude_paths = [ \"logs\" ];\nexclude_size_threshold = 1024",
       {"has no ';' after the number on line 8: the text up to the ';' on line 12 is ignored: "
        "'}<0a>runtime_configuration<0a>{<0a>    max_active'.\n",
        // The runtime keys after that ';' are read into "search_options".
        "has a key on line 13 that the tool does not read in the section 'search_options', so "
        "its value is ignored: 'crash_reporter_name'.\n",
        "has a key on line 14 that the tool does not read in the section 'search_options', so "
        "its value is ignored: 'anti_tamper_solution_name'.\n"}},
      {"an unquoted string",
       "exclude_paths = [ \"logs\" ];\nexclude_extensions = log;",
       {"is read only up to line 8: the text from there on is ignored: "
        "'log;<0a>}<0a>runtime_configuration<0a>{<0a>    max_a'.\n"}},
  };
  for (const DroppedTextRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    WriteConfig(ConfigText(c.searchOptions));

    std::string warnings;
    for (const std::string& warning : c.warnings) {
      warnings += "[Warn] [Warning] The configuration file '" + config_ + "' " + warning;
    }

    const RunResult run = RunWithEmptyStderr(Args());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(Contains(run.out,
                         "[Info] Generating the game's main catalogue alongside the associated "
                         "folder structure.\n" +
                             warnings + "[Info] Using config version: 2.\n"))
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

struct UnreadTextRunCase {
  const char* name;
  std::string config;
  std::vector<std::string> extraArgs;
  int exitStatus;
  std::string warning;  // after "The configuration file '<path>' "
  std::string result;   // part of the log that shows what was read, as before
};

// The line-by-line layout of ConfigText: "search_options" opens on line 5, its body is on line 7,
// and the runtime section follows on line 9.
const char kRuntimeDefaults[] =
    "[Info]     Maximum amount of active client instances: 1\n"
    "[Info]     Crash reporter name: N/A\n"
    "[Info]     Game binary anti tamper solution: None\n";

// Everyday slips that lose settings: each is named with its line, before the version is checked,
// and the run ends as it always has.
TEST_F(GenerateTest, ConfigurationTextThatNothingReadsIsReported) {
  const std::string logs = "exclude_paths = [ \"logs\" ];";
  const std::string byteOrderMark = "\xEF\xBB\xBF";
  const UnreadTextRunCase cases[] = {
      {"a stray '}' before a section", ConfigText(logs, "version = 2;",
                                                  "}\n" + std::string(kRuntimeSection)),
       {}, 0,
       "has a section on line 9 that the tool does not read, so its settings are ignored: '}'.\n",
       kRuntimeDefaults},
      {"a byte-order mark before the first section", byteOrderMark + ConfigText(logs), {}, 4,
       "has a section on line 1 that the tool does not read, so its settings are ignored: '" +
           ShowBytes(byteOrderMark + "config_info") + "'.\n",
       "[Err!] Unsupported config file version: 1.\n"},
      {"a '/*' in a '#' comment", ConfigText(logs + "\n# logs/* hold crash dumps"), {}, 0,
       "ends inside the comment opened with '/*' on line 8: the text from there on is ignored.\n",
       kRuntimeDefaults},
      {"a misspelled search option", ConfigText("exclude_path = [ \"logs\" ];"), {}, 4,
       "has a key on line 7 that the tool does not read in the section 'search_options', so its "
       "value is ignored: 'exclude_path'.\n",
       "[Err!] Either include_paths or exclude_paths must be specified.\n"},
      {"a misspelled runtime setting",
       ConfigText(logs, "version = 2;",
                  "runtime_configuration\n{\n    crash_reporter = \"CrashHandler\";\n}\n"),
       {}, 0,
       "has a key on line 11 that the tool does not read in the section 'runtime_configuration', "
       "so its value is ignored: 'crash_reporter'.\n",
       kRuntimeDefaults},
      {"a misspelled runtime setting on a mod run, which reads no runtime settings",
       ConfigText(logs, "version = 2;",
                  "runtime_configuration\n{\n    crash_reporter = \"CrashHandler\";\n}\n"),
       {"-outname", "mod1"}, 0,
       "has a key on line 11 that the tool does not read in the section 'runtime_configuration', "
       "so its value is ignored: 'crash_reporter'.\n",
       "[Info] [Success] QZV Hash Catalogue created: mod1.bin\n"},
  };
  for (const UnreadTextRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    WriteConfig(c.config);

    const RunResult run = RunWithEmptyStderr(Args(c.extraArgs));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    const std::string warning =
        "[Warn] [Warning] The configuration file '" + config_ + "' " + c.warning;
    EXPECT_TRUE(Contains(run.out, warning)) << run.out;
    // Told once, before the version is judged.
    EXPECT_EQ(run.out.find(warning), run.out.rfind(warning));
    EXPECT_LT(run.out.find(warning), run.out.find("config version")) << run.out;
    EXPECT_TRUE(Contains(run.out, c.result)) << run.out;
  }
}

// The section of the README's configuration reference that shows a whole file.
std::string ReadmeExampleConfig() {
  const std::string readme = ReadTestFile(std::string(FENNRICK_SOURCE_DIR) + "/README.md");
  const std::string start = "### A complete file\n\n```\n";
  const size_t begin = readme.find(start);
  if (begin == std::string::npos) return std::string();
  const size_t end = readme.find("```", begin + start.size());
  if (end == std::string::npos) return std::string();
  return readme.substr(begin + start.size(), end - begin - start.size());
}

// Files that use only what the tool reads draw no such warning: the README's example, the
// sample game's file, and one with every key, written in mixed letter case (it is refused for
// its two pattern lists, after the check).
TEST_F(GenerateTest, ConfigurationThatIsReadWholeDrawsNoWarning) {
  const struct {
    const char* name;
    std::string config;
    int exitStatus;
  } cases[] = {
      {"the README's example", ReadmeExampleConfig(), 0},
      {"the sample's file",
       ReadTestFile(std::string(FENNRICK_SOURCE_DIR) + "/sample/anticheat_fennrick.cfg"), 0},
      {"every key in mixed letter case",
       "Config_Info\n{\n    VERSION = 2;\n}\n"
       "SEARCH_OPTIONS\n{\n"
       "    Working_Directory = \"game\";\n"
       "    Include_Paths = [ \"a.dat\" ];\n"
       "    Exclude_Paths = [ \"logs\" ];\n"
       "    Exclude_Extensions = [ \".log\" ];\n"
       "    Exclude_Size_Threshold = 1024;\n"
       "    Alias_Paths = ( [ \"a\", \"b\" ] );\n"
       "    Ignore_Files_Without_Extension = FALSE;\n"
       "}\n"
       "Runtime_Configuration\n{\n"
       "    Max_Active_Game_Instances = 2;\n"
       "    Crash_Reporter_Name = \"CrashHandler\";\n"
       "    Anti_Tamper_Solution_Name = \"Generic\";\n"
       "}\n",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Contains(c.config, "config_info") || Contains(c.config, "Config_Info"));
    ResetGame();
    Write("a.dat", "alpha");
    WriteConfig(c.config);

    const RunResult run = RunWithEmptyStderr(Args());
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
    EXPECT_TRUE(Contains(run.out, "[Info] Using config version: 2.\n")) << run.out;
    EXPECT_FALSE(Contains(run.out, "The configuration file")) << run.out;
  }
}

}  // namespace
}  // namespace fennrick::testing
