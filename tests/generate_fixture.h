// The fixture of the end-to-end generate tests: a temporary game directory whose name holds glob
// characters, a configuration file beside it, the command line with the committed test keys,
// and helpers that list and verify what a run wrote.
#ifndef FENNRICK_TESTS_GENERATE_FIXTURE_H_
#define FENNRICK_TESTS_GENERATE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/catalogue_fixture.h"
#include "tests/development_trust_anchor.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick::testing {

using Names = std::vector<std::string>;

inline const char kRuntimeSection[] =
    "runtime_configuration\n{\n"
    "    max_active_game_instances = 2;\n"
    "    crash_reporter_name = \"CrashHandler\";\n"
    "    anti_tamper_solution_name = \"Denuvo\";\n"
    "}\n";

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Replaces every "{key}" of `text` by its value.
inline std::string Expand(std::string text,
                          const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& [key, value] : keys) {
    const std::string marker = "{" + key + "}";
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

// A configuration file with the given search options.
inline std::string ConfigText(const std::string& searchOptions,
                              const std::string& configInfo = "version = 2;",
                              const std::string& runtimeSection = kRuntimeSection) {
  return "config_info\n{\n" + configInfo + "\n}\nsearch_options\n{\n" + searchOptions + "\n}\n" +
         runtimeSection;
}

// RunFennrick, and standard error must stay empty: the tool writes everything to standard output.
inline RunResult RunWithEmptyStderr(const std::vector<std::string>& args,
                                    const std::string& workingDirectory = "",
                                    RunAs user = RunAs::kTestUser) {
  RunResult run = RunFennrick(args, workingDirectory, user);
  EXPECT_EQ(run.err, "") << run.out;
  return run;
}

// The names that the list action shows for the catalogue at `path`, in catalogue order.
inline Names ListCatalogue(const std::string& path) {
  const RunResult run = RunWithEmptyStderr({"list", path});
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  const std::string marker = " files in catalogue:\n";
  const size_t at = run.out.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no listing: " << run.out;
    return {};
  }
  Names names;
  std::istringstream lines(run.out.substr(at + marker.size()));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("[Info] ", 0), 0u) << line;
    names.push_back(line.substr(7));
  }
  return names;
}

// Runs verify on `game`; every one of the `fileCount` listed files must pass, and so must the
// runtime configuration file when there is one.
inline void ExpectVerified(const std::string& game, size_t fileCount) {
  const RunResult run = RunWithEmptyStderr({"-productid", kTestProductId, "verify", game});
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "[Info] Verification summary:\n"
                                "[Info] =======================================\n"
                                "[Info] Code 0 (Ok): " +
                                    std::to_string(fileCount) + " files.\n\n"))
      << run.out;
}

// A game directory whose name holds glob characters, so that every run shows that the tool's
// patterns do not treat the directory's own name as a pattern; the configuration file lies
// beside it, outside the game.
class GenerateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FENNRICK_SKIP_UNLESS_DEVELOPMENT_TRUST_ANCHOR();
    ASSERT_TRUE(root_.ok());
    root_path_ = CanonicalPath(root_.path());
    game_ = root_path_ + "/My Game [Beta]";
    std::error_code error;
    std::filesystem::create_directories(game_, error);
    ASSERT_FALSE(error) << error.message();
    config_ = root_path_ + "/game.cfg";
  }

  // Starts a fresh, empty game directory.
  void ResetGame() {
    std::filesystem::remove_all(game_);
    std::filesystem::create_directories(game_);
  }
  void Write(const std::string& relative, std::string_view contents = "x") {
    ASSERT_TRUE(WriteTestFile(Game(relative), contents));
  }
  void WriteConfig(const std::string& text) { ASSERT_TRUE(WriteTestFile(config_, text)); }

  std::string Game(const std::string& relative) const { return game_ + "/" + relative; }
  std::string Folder() const { return game_ + "/Ondrafel/Certificates/"; }

  // A generate command line with the good key and certificate; options in `extra` come later
  // and so override them. The configuration file is the last argument when `withConfig`.
  std::vector<std::string> Args(const std::vector<std::string>& extra = {},
                                bool withConfig = true) const {
    std::vector<std::string> args = {"-productid",       kTestProductId,
                                     "-inkey",           TestPkiPath("game.key"),
                                     "-incert",          TestPkiPath("game.cer"),
                                     "-target_game_dir", game_};
    args.insert(args.end(), extra.begin(), extra.end());
    if (withConfig) args.push_back(config_);
    return args;
  }

  // Into `run`: a fresh game of one file, a.dat, catalogued with -target_file by the unprivileged
  // user, with copies of the test key and certificate beside the game, whose directory that user
  // owns and may search but not read (mode 0311): it can be neither locked nor synced.
  void RunTargetFileInUnreadableGameAsNobody(RunResult& run) {
    ResetGame();
    Write("a.dat", "alpha");
    ASSERT_EQ(chmod(root_path_.c_str(), 0755), 0);
    ASSERT_TRUE(CopyTestPki("game.key", root_path_ + "/game.key"));
    ASSERT_TRUE(CopyTestPki("game.cer", root_path_ + "/game.cer"));
    ASSERT_TRUE(GiveToUnprivilegedUser(game_));
    ASSERT_EQ(chmod(game_.c_str(), 0311), 0);
    run = RunWithEmptyStderr(
        Args({"-inkey", root_path_ + "/game.key", "-incert", root_path_ + "/game.cer",
              "-target_file", Game("a.dat")},
             false),
        root_path_, RunAs::kUnprivilegedUser);
    chmod(game_.c_str(), 0755);
  }

  ScopedTempDir root_{"fennrick-generate"};
  std::string root_path_;  // canonical
  std::string game_;       // canonical, without a trailing '/'
  std::string config_;
};

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_GENERATE_FIXTURE_H_
