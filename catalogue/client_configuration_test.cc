/*
 * Tests the reading of the section, the raw bytes of the record, the lookup of names by id and the
 * printed output. Log text is checked by pointing std::cout at a string buffer for the length of a
 * scope, so the expected strings carry the logger's "[Info]" and "[Err!]" prefixes. The section
 * cases run from a table, each on a newly cleared record, and compare the return value, the fields
 * and the exact log.
 */
#include "catalogue/client_configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/log.h"

namespace fennrick {
namespace {

// Collects everything the logger writes while it lives.
class CapturedLog {
 public:
  // Swapping the buffer returns the old one, which is kept so that the destructor can put it back.
  CapturedLog() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  // Runs before text_ is destroyed, so std::cout is never left pointing at a dead buffer.
  ~CapturedLog() { std::cout.rdbuf(previous_); }
  std::string str() const { return text_.str(); }

 private:
  // Has to stay declared before previous_: members are initialized in this order, and the
  // initializer of previous_ already uses text_'s buffer.
  std::ostringstream text_;
  std::streambuf* previous_;
};

// In ascending id order, as the table is walked; a new solution needs its line here as well.
const std::string kSupportedList =
    "[Info] Solution name: 'None'.\n[Info] Solution name: 'Generic'.\n"
    "[Info] Solution name: 'Arxan'.\n[Info] Solution name: 'Denuvo'.\n"
    "[Info] Solution name: 'Themida'.\n[Info] Solution name: 'StarForce'.\n"
    "[Info] Solution name: 'VMProtect'.\n[Info] Solution name: 'Steam DRM'.\n"
    "[Info] Solution name: 'Brevault'.\n[Info] Solution name: 'Vesquin'.\n";
const std::string kPleaseProvide =
    "[Info] Please provide name of a supported anti-tamper solution, if the one being used is "
    "not specifically listed, use 'Generic'.\n";

// Takes the value as the log shows it, so a caller passes control bytes already escaped, such as
// "<1b>" for the byte 0x1b.
std::string Unsupported(const std::string& value) {
  return "[Err!] Called with an unsupported anti-tamper solution name: '" + value +
         "'. The following are supported:\n" + kSupportedList;
}

// One input text with what the read must return, store and log. An empty log means that nothing at
// all may be written.
struct SectionCase {
  const char* name;
  std::string text;
  bool result;
  uint32_t instances;
  uint32_t solution;
  std::string reporter;
  std::string log;
};

TEST(ClientConfigurationTest, ReadsTheRuntimeConfigurationSection) {
  // The failing rows matter as much as the others: the "SteamDRM" row expects the 2 instances read
  // before the failure, but no "Crashy", because the reporter name comes after it. The "all keys"
  // row also mixes letter case in the section and key names, which must still be found.
  const SectionCase rows[] = {
      {"no section gives the defaults", "other { k = 1; }", true, 1, 0, "", ""},
      {"all keys",
       R"(Runtime_Configuration { Max_Active_Game_Instances = 3;
          anti_tamper_solution_name = "VMProtect"; crash_reporter_name = "Crashy"; })",
       true, 3, 6, "Crashy", ""},
      {"solution name in lower case",
       R"(runtime_configuration { anti_tamper_solution_name = "vmprotect"; })", true, 1, 6, "",
       ""},
      {"solution with a blank",
       R"(runtime_configuration { anti_tamper_solution_name = "steam drm"; })", true, 1, 7, "",
       ""},
      {"solution anywhere in the value",
       R"(runtime_configuration { anti_tamper_solution_name = "our Themida build"; })", true, 1,
       4, "", ""},
      {"lowest id wins",
       R"(runtime_configuration { anti_tamper_solution_name = "Generic or Arxan"; })", true, 1,
       1, "", ""},
      {"unknown solution fails with the list and skips the reporter name",
       R"(runtime_configuration { max_active_game_instances = 2;
          anti_tamper_solution_name = "SteamDRM"; crash_reporter_name = "Crashy"; })",
       false, 2, 0, "", Unsupported("SteamDRM") + kPleaseProvide},
      {"the name None fails",
       R"(runtime_configuration { anti_tamper_solution_name = "None"; })", false, 1, 0, "",
       kPleaseProvide},
      {"an unknown name is shown with its control bytes escaped",
       "runtime_configuration { anti_tamper_solution_name = \"Bad\x1b[2J<x\"; }", false, 1, 0,
       "", Unsupported("Bad<1b>[2J<3c>x") + kPleaseProvide},
      {"an empty name fails with the list",
       R"(runtime_configuration { anti_tamper_solution_name = ""; })", false, 1, 0, "",
       Unsupported("") + kPleaseProvide},
      {"instances as a string count as absent",
       R"(runtime_configuration { max_active_game_instances = "5"; })", true, 1, 0, "", ""},
      {"zero instances accepted", "runtime_configuration { max_active_game_instances = 0; }",
       true, 0, 0, "", ""},
      {"instances take the low 32 bits",
       "runtime_configuration { max_active_game_instances = 4294967295; }", true, 4294967295u,
       0, "", ""},
  };
  for (const SectionCase& row : rows) {
    SCOPED_TRACE(row.name);
    ConfigFile file;
    ASSERT_TRUE(file.Parse(row.text));
    ClientConfiguration record;
    // Needed because a row without a reporter name leaves that field untouched, and the check for
    // "" would then read indeterminate bytes.
    ClearClientConfiguration(record);
    // Starts after parsing, so only what the read itself logs is compared.
    CapturedLog log;
    EXPECT_EQ(ReadRuntimeConfigurationSection(record, file), row.result);
    // Holds for the failing rows too, as the version is written first.
    EXPECT_EQ(record.version, 1u);
    EXPECT_EQ(GetMaxActiveGameInstances(record), row.instances);
    EXPECT_EQ(GetAntiTamperSolution(record), row.solution);
    EXPECT_EQ(GetCrashReporterName(record), row.reporter);
    EXPECT_EQ(log.str(), row.log);
  }
}

TEST(ClientConfigurationTest, CrashReporterNameFillsTheFieldWithoutTerminator) {
  ConfigFile file;
  // The solution id is read first and sits right behind the name field, so a terminator
  // written past the field would turn its 1 into 0.
  ASSERT_TRUE(file.Parse("runtime_configuration { anti_tamper_solution_name = \"Generic\"; "
                         "crash_reporter_name = \"" + std::string(70, 'x') + "\"; }"));
  ClientConfiguration record;
  // Filling with a nonzero byte first means the zeros checked below can only come from
  // ClearClientConfiguration.
  memset(&record, 0xAB, sizeof record);
  ClearClientConfiguration(record);
  for (size_t i = 0; i < sizeof record; ++i) {
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(&record)[i], 0) << i;
  }
  ASSERT_TRUE(ReadRuntimeConfigurationSection(record, file));
  // Reads the field by its size, since 70 characters cut to 64 leave no terminator. The next check
  // shows that the getter stops at the same place.
  EXPECT_EQ(std::string(record.crashReporterName, 64), std::string(64, 'x'));
  EXPECT_EQ(GetCrashReporterName(record), std::string(64, 'x'));
  EXPECT_EQ(record.antiTamperSolution, 1u);
}

TEST(ClientConfigurationTest, SolutionNamesByIdAndUnknownIds) {
  EXPECT_EQ(AntiTamperSolutionName(0), "None");
  EXPECT_EQ(AntiTamperSolutionName(7), "Steam DRM");
  EXPECT_EQ(AntiTamperSolutionName(9), "Vesquin");
  // Capturing begins after the valid lookups, so the log holds just the error for 10, the first id
  // past the table.
  CapturedLog log;
  EXPECT_EQ(AntiTamperSolutionName(10), "N/A");
  EXPECT_EQ(log.str(), "[Err!] Called with invalid value: 10.\n");
}

TEST(ClientConfigurationTest, PrintShowsTheRecordAndRefusesOtherVersions) {
  ClientConfiguration record;
  ClearClientConfiguration(record);
  record.version = 1;
  // Above 2147483647, the largest signed 32-bit value, so printing it as a signed 32-bit number
  // would show up as a negative one.
  record.maxActiveGameInstances = 4000000000u;
  // Outside the table, yet Print is expected to succeed: an unknown id is logged and shown as
  // "N/A", and only the version can make it fail.
  record.antiTamperSolution = 12;
  {
    CapturedLog log;
    EXPECT_EQ(record.Print(), kOk);
    EXPECT_EQ(log.str(),
              "[Info] Anti-cheat client configuration:\n"
              "[Info]     Version: 1\n"
              "[Info]     Maximum amount of active client instances: 4000000000\n"
              "[Info]     Crash reporter name: N/A\n"
              "[Err!] Called with invalid value: 12.\n"
              "[Info]     Game binary anti tamper solution: N/A\n");
  }
  // Fills the whole field, so the byte behind the name is the first of antiTamperSolution. The
  // newline expected right after the 64 letters shows that Print doesn't run on into it.
  memcpy(record.crashReporterName, std::string(64, 'c').data(), 64);
  record.antiTamperSolution = 3;
  {
    CapturedLog log;
    EXPECT_EQ(record.Print(), kOk);
    EXPECT_NE(log.str().find("[Info]     Crash reporter name: " + std::string(64, 'c') +
                             "\n[Info]     Game binary anti tamper solution: Denuvo\n"),
              std::string::npos);
  }
  // The other fields stay valid, so the refusal rests on the version alone, and the exact log
  // shows that none of them is printed after the error.
  record.version = 2;
  {
    CapturedLog log;
    EXPECT_EQ(record.Print(), kCatalogueFileVersionUnsupported);
    EXPECT_EQ(log.str(),
              "[Info] Anti-cheat client configuration:\n"
              "[Info]     Version: 2\n"
              "[Err!] Called with an unsupported version!\n");
  }
}

}  // namespace
}  // namespace fennrick
