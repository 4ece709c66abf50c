// End-to-end runs of the generate action on temporary game directories: what the configuration
// selects, the main and mod catalogues in both modes, second runs, the refusals and the
// certificate copy. Every catalogue made is listed with "list" and checked with "verify".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/generate_fixture.h"
#include "tests/lease_holder.h"
#include "tests/preload_shim.h"
#include "tests/run_fennrick.h"
#include "tests/run_guards.h"
#include "tests/scoped_temp_dir.h"
#include "tests/unprivileged_user.h"

namespace fennrick::testing {
namespace {

const char kModWarning[] =
    "[Warn] Output name defined, please note that the game's main catalogue MUST be base.bin.\n";

// One main-catalogue run, message by message: the order of effects is the output folder, the
// configuration, "runtime.conf" (which the search options then select like any other file), the
// catalogue with the CRL block given, and the certificate copy.
TEST_F(GenerateTest, MainCatalogueRunStepByStep) {
  Write("a.dat", "alpha");
  Write("logs/session.log", "log");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  const std::string crlPath = std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/ca.crl";
  const std::vector<std::string> args = Args({"-incrl", crlPath});

  const RunResult run = RunWithEmptyStderr(args);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string folder = Folder();
  EXPECT_EQ(run.out,
            ExpectedPreamble(args) +
                "[Info] Parsed Velmora product id: 'FennrickTestGame'.\n"
                "[Info] Parsed private key filename: '" + TestPkiPath("game.key") + "'.\n"
                "[Info] Parsed certificate filename: '" + TestPkiPath("game.cer") + "'.\n"
                "[Info] Parsed target game directory: '" + game_ + "'.\n"
                "[Info] Parsed certificate revocation list: '" + crlPath + "'.\n"
                "[Info] Generating signed integrity files for: '" + game_ + "'.\n"
                "[Info] Using '" + game_ + "/' as working directory.\n"
                "[Info] Generating the game's main catalogue alongside the associated folder "
                "structure.\n"
                "[Info] Using config version: 2.\n"
                "[Info] The following matched certain files in the target directory: '" + game_ +
                "/./logs'.\n"
                "[Info] Successfully verified the certificate for product ID: FennrickTestGame\n"
                "\n"
                "[Info] =======================================\n"
                "[Info] The following configuration will be used by clients with the file "
                "present:\n"
                "[Info] Anti-cheat client configuration:\n"
                "[Info]     Version: 1\n"
                "[Info]     Maximum amount of active client instances: 2\n"
                "[Info]     Crash reporter name: CrashHandler\n"
                "[Info]     Game binary anti tamper solution: Denuvo\n"
                "[Info] Anti-cheat client-side configuration file was successfully created: '" +
                folder + "runtime.conf'.\n"
                "[Info] =======================================\n\n"
                "[Info] Hashing ./Ondrafel/Certificates/runtime.conf...\n"
                "[Info] Hashing ./a.dat...\n"
                "[Info] [Success] QZV Hash Catalogue created: " + folder + "base.bin\n"
                "[Info] [Success] Certificate copied: " + folder + "base.cer\n");

  EXPECT_EQ(ReadTestFile(folder + "base.cer"), ReadTestFile(TestPkiPath("game.cer")));
  EXPECT_EQ(ReadTestFile(folder + "runtime.conf").size(), 1108u);
  const std::string crl = ReadTestFile(crlPath);
  ASSERT_FALSE(crl.empty());
  EXPECT_EQ(ReadTestFile(folder + "base.bin").substr(1052, crl.size()), crl);
  EXPECT_EQ(ListCatalogue(folder + "base.bin"),
            (Names{"Ondrafel/Certificates/runtime.conf", "a.dat"}));
  ExpectVerified(game_, 2);
}

struct SelectionCase {
  const char* name;
  std::string searchOptions;
  Names extraFiles;  // besides the common tree
  Names listed;      // catalogue order
};

// The search options reach the file selection: both modes, hidden names, links, extensions,
// names without extension, the size threshold in units of 1000000 bytes, and aliases.
TEST_F(GenerateTest, SearchOptionsSelectTheFiles) {
  const std::string runtime = "Ondrafel/Certificates/runtime.conf";
  const SelectionCase cases[] = {
      {"exclude mode: hidden names and links are passed over",
       "exclude_paths = [ \"logs\" ];",
       {},
       {runtime, "README", "archive.", "bin/game.dbg", "bin/game.so", "data/at_limit.pak",
        "data/level.pak", "data/over_limit.pak"}},
      {"extensions, names without extension and a threshold of 2 (2000000 bytes, kept at it)",
       "exclude_paths = [ \"logs\" ];\n"
       "exclude_extensions = [ \".dbg\" ];\n"
       "ignore_files_without_extension = true;\n"
       "exclude_size_threshold = 2;",
       {},
       {runtime, "bin/game.so", "data/at_limit.pak", "data/level.pak"}},
      {"include mode: named hidden file and link taken, rules apply below a named directory",
       "include_paths = [ \"bin\", \".env\", \"link.so\", \"linkdir\" ];\n"
       "exclude_extensions = [ \".dbg\", \".pak\" ];",
       {},
       {".env", "bin/game.so", "link.so"}},
      {"a wildcard pattern expands below the game directory, whose brackets stay literal",
       "exclude_paths = [ \"logs\", \"data/*_limit.pak\" ];",
       {},
       {runtime, "README", "archive.", "bin/game.dbg", "bin/game.so", "data/level.pak"}},
      {"aliases rename the stored names",
       "include_paths = [ \"bin/game.so\" ];\n"
       "alias_paths = ( [\"bin/\", \"binaries/\"] );",
       {"binaries/game.so"},
       {"binaries/game.so"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("bin/game.so", "engine");
    Write("bin/game.dbg", "symbols");
    Write("data/level.pak", "level");
    Write("data/at_limit.pak", std::string(2000000, 'a'));
    Write("data/over_limit.pak", std::string(2000001, 'o'));
    Write("README", "read me");
    Write("archive.", "archive");
    Write(".env", "hidden file");
    Write(".hidden/secret.txt", "hidden folder");
    Write("logs/run.log", "log");
    ASSERT_EQ(symlink("bin/game.so", Game("link.so").c_str()), 0);
    ASSERT_EQ(symlink("data", Game("linkdir").c_str()), 0);
    // An alias target holds the same bytes as its source, as an installed game would.
    for (const std::string& file : c.extraFiles) Write(file, "engine");
    WriteConfig(ConfigText(c.searchOptions));

    const RunResult run = RunWithEmptyStderr(Args());
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), c.listed);
    ExpectVerified(game_, c.listed.size());
  }
}

struct SecondRunCase {
  const char* name;
  std::string gameDirectory;  // as typed
  std::string config;         // as typed
  bool startInGame;           // else in the folder that holds the game directory
};

// Without a threshold in the configuration, every file over 1,024,000,000 bytes is left out; a
// game pack is often that large, so each is a warning naming it and its size at the default
// level (until now only -v told), in both modes. The packs are sparse.
TEST_F(GenerateTest, DefaultSizeRuleWarnsOfEachPackItLeavesOut) {
  Write("data/level.pak", "level");
  ASSERT_TRUE(MakeSparseFile(Game("data/pack0.pak"), 1024000001));
  std::filesystem::create_directories(Game("data/sub"));
  ASSERT_TRUE(MakeSparseFile(Game("data/sub/pack1.pak"), 2048000000));
  const std::string warning =
      "[Warn] [Warning] File larger than exclude_size_threshold (1024000000 bytes) left out of "
      "the catalogue, unprotected: ";
  const struct {
    const char* name;
    std::string searchOptions;
    Names listed;
  } cases[] = {
      {"exclude mode", "exclude_paths = [ \"logs\" ];",
       {"Ondrafel/Certificates/runtime.conf", "data/level.pak"}},
      {"below a folder that an include pattern names", "include_paths = [ \"data\" ];",
       {"data/level.pak"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(ConfigText(c.searchOptions));
    const RunResult run = RunWithEmptyStderr(Args());
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_TRUE(Contains(run.out, warning + "'./data/pack0.pak' (1024000001 bytes).\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, warning + "'./data/sub/pack1.pak' (2048000000 bytes).\n"))
        << run.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"), c.listed);
    ExpectVerified(game_, c.listed.size());
  }
}

// A second run replaces the outputs of the first and does not catalogue the old catalogue and
// certificate copy, however the game directory is typed; "runtime.conf" is catalogued.
TEST_F(GenerateTest, SecondRunLeavesItsOwnOutputsOut) {
  const SecondRunCase cases[] = {
      {"absolute", "{G}", "{R}/game.cfg", false},
      {"relative, with a relative configuration path", "My Game [Beta]", "game.cfg", false},
      {"the current directory", ".", "{R}/game.cfg", true},
  };
  for (const SecondRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
    const std::vector<std::pair<std::string, std::string>> keys = {{"G", game_},
                                                                   {"R", root_path_}};
    std::vector<std::string> args = Args({"-target_game_dir", Expand(c.gameDirectory, keys)},
                                         false);
    args.push_back(Expand(c.config, keys));
    const std::string cwd = c.startInGame ? game_ : root_path_;

    ASSERT_EQ(RunWithEmptyStderr(args, cwd).exitStatus, 0);
    ASSERT_EQ(ListCatalogue(Folder() + "base.bin"),
              (Names{"Ondrafel/Certificates/runtime.conf", "a.dat"}));
    Write("b.dat", "bravo");
    const RunResult second = RunWithEmptyStderr(args, cwd);
    ASSERT_EQ(second.exitStatus, 0) << second.out;
    // The messages name the folder absolutely, however the directory was typed.
    EXPECT_TRUE(EndsWith(second.out, "[Info] [Success] QZV Hash Catalogue created: " + Folder() +
                                         "base.bin\n"
                                         "[Info] [Success] Certificate copied: " +
                                         Folder() + "base.cer\n"))
        << second.out;
    EXPECT_EQ(ListCatalogue(Folder() + "base.bin"),
              (Names{"Ondrafel/Certificates/runtime.conf", "a.dat", "b.dat"}));
    ExpectVerified(game_, 3);
  }
}

struct OutputCase {
  const char* name;
  std::vector<std::string> extra;  // options after the good key material
  bool withConfig;
  bool startInGame;       // else in the folder that holds the game directory
  std::string catalogue;  // where the catalogue lands; "{G}" the game directory, "{R}" its folder
  bool runtimeFile;       // "runtime.conf" written into the main folder
  bool modWarning;
  Names listed;
};

// Main and mod catalogues in configuration and target-file mode: where the outputs go, and what
// is written besides. A mod catalogue is installed into the certificate folder for verify.
TEST_F(GenerateTest, OutputNamesAndModes) {
  const OutputCase cases[] = {
      {"mod catalogue from the configuration: outputs at the top of the game directory, where "
       "an earlier run's are left out",
       {"-outname", "mod1"}, true, false, "{G}/mod1.bin", false, true,
       {"a.dat", "sub/mod1.bin"}},
      {"mod catalogue of one target file: outputs in the start directory, not the game "
       "directory; the file is stored by its path below the game directory",
       {"-outname", "mod1", "-target_file", "My Game [Beta]/sub/mod1.bin"}, false, false,
       "{R}/mod1.bin", false, true, {"sub/mod1.bin"}},
      {"BASE: the main folder without runtime.conf and without the warning",
       {"-outname", "BASE"}, true, false, "{G}/Ondrafel/Certificates/BASE.bin", false, false,
       {"a.dat", "mod1.bin", "mod1.cer", "sub/mod1.bin"}},
      {"base of one target file: the main folder, no runtime.conf, no configuration read",
       {"-target_file", "a.dat"}, false, true, "{G}/Ondrafel/Certificates/base.bin", false, false,
       {"a.dat"}},
      {"base from the configuration: runtime.conf", {}, true, false,
       "{G}/Ondrafel/Certificates/base.bin", true, false,
       {"Ondrafel/Certificates/runtime.conf", "a.dat", "mod1.bin", "mod1.cer", "sub/mod1.bin"}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    for (const char* earlier : {"/Ondrafel", "/mod1.bin", "/mod1.cer"}) {
      std::filesystem::remove_all(root_path_ + earlier);
    }
    Write("a.dat", "alpha");
    Write("sub/mod1.bin", "a file of the game");
    // Outputs of an earlier mod run.
    Write("mod1.bin", "old catalogue");
    Write("mod1.cer", "old certificate");
    WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
    // Target-file mode reads no configuration, not even a refused default one in the start
    // directory.
    const std::string start = c.startInGame ? game_ : root_path_;
    if (!c.withConfig) {
      ASSERT_TRUE(WriteTestFile(start + "/anticheat_fennrick.cfg", "config_info { version = 3; }"));
    }

    const RunResult run = RunWithEmptyStderr(Args(c.extra, c.withConfig), start);
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(Contains(run.out, kModWarning), c.modWarning);
    EXPECT_EQ(Contains(run.out, "Using config version"), c.withConfig);

    const std::string catalogue = Expand(c.catalogue, {{"G", game_}, {"R", root_path_}});
    const std::string certificate = catalogue.substr(0, catalogue.size() - 4) + ".cer";
    EXPECT_EQ(ReadTestFile(certificate), ReadTestFile(TestPkiPath("game.cer")));
    EXPECT_EQ(Exists(Folder() + "runtime.conf"), c.runtimeFile);
    EXPECT_FALSE(Exists(root_path_ + "/Ondrafel"));
    if (c.modWarning) {
      EXPECT_FALSE(Exists(Game("Ondrafel")));
    }
    EXPECT_EQ(ListCatalogue(catalogue), c.listed);

    if (!Exists(Folder())) {
      std::filesystem::create_directories(Folder());
      std::filesystem::copy_file(catalogue, Folder() + "mod1.bin");
      std::filesystem::copy_file(certificate, Folder() + "mod1.cer");
    }
    ExpectVerified(game_, c.listed.size());
  }
}

// "-gamedev" takes any certificate that parses and belongs to the key, and writes
// "runtime.conf" without the built-in CA check; verify still requires that check of the
// catalogue's certificate.
TEST_F(GenerateTest, GameDevSkipsTheTrustCheck) {
  Write("a.dat", "alpha");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  const std::vector<std::string> args = Args({"-gamedev", "-inkey", TestPkiPath("other_ca.key"),
                                              "-incert", TestPkiPath("other_ca.cer")});

  const RunResult run = RunWithEmptyStderr(args);
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_FALSE(Contains(run.out, "verified the certificate")) << run.out;
  EXPECT_TRUE(Contains(run.out, "[Info] Anti-cheat client-side configuration file was "
                                "successfully created: '" +
                                    Folder() + "runtime.conf'.\n"));
  EXPECT_EQ(ReadTestFile(Folder() + "base.cer"), ReadTestFile(TestPkiPath("other_ca.cer")));
  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"),
            (Names{"Ondrafel/Certificates/runtime.conf", "a.dat"}));

  const RunResult verify =
      RunWithEmptyStderr({"-productid", kTestProductId, "-gamedev", "verify", game_});
  EXPECT_EQ(verify.exitStatus, 22);
  EXPECT_TRUE(Contains(verify.out, "[Err!] Reading the catalogue 'base.bin' file failed. Code 22 "
                                   "(MbedTlsX509VerifyFailed)\n"))
      << verify.out;
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> extra;  // "{R}" the temporary folder, "{P}" the test keys
  std::string configText;          // empty: a good one; kNoConfigFile: none
  int exitStatus;
  std::string tail;            // the end of the output; "{G}" the game directory
  std::string fileInTheWay = "";    // a file made below the game directory before the run
  std::string folderInTheWay = "";  // a folder made below the game directory before the run
};

const char kNoConfigFile[] = "(no file)";

// Every refusal stops the run with its code and message and leaves no catalogue, certificate
// copy or "runtime.conf" behind.
TEST_F(GenerateTest, RefusalsStopTheRun) {
  const std::string good = ConfigText("exclude_paths = [ \"logs\" ];");
  const RefusalCase cases[] = {
      {"game directory missing", {"-target_game_dir", "{R}/missing"}, "", 8,
       "[Err!] The provided target game directory's path couldn't be resolved, please make sure "
       "it's a valid path: '{R}/missing'.\n" +
           std::string(kUsage)},
      {"game directory is a file", {"-target_game_dir", "{R}/game.cfg"}, "", 8,
       "[Err!] The provided path, when converted to absolute path: '{R}/game.cfg/', does not "
       "point to an existing directory.\n"},
      {"CRL missing", {"-incrl", "{R}/missing.crl"}, "", 27,
       "[Err!] Could not locate the CRL file '{R}/missing.crl'\n"},
      {"CRL empty", {"-incrl", "{R}/empty.crl"}, "", 27,
       "[Err!] Could not locate the CRL file '{R}/empty.crl'\n"},
      {"certificate missing", {"-incert", "{R}/missing.cer"}, "", 27,
       "[Err!] Failed to read certificate file {R}/missing.cer\n"},
      {"private key missing", {"-inkey", "{R}/missing.key"}, "", 35,
       "[Err!] Could not locate the private key file '{R}/missing.key'\n"},
      {"private key and certificate missing: the certificate is read first",
       {"-inkey", "{R}/missing.key", "-incert", "{R}/missing.cer"}, "", 27,
       "[Err!] Failed to read certificate file {R}/missing.cer\n"},
      {"private key encrypted", {"-inkey", "{P}/game_encrypted.key"}, "", 16,
       "[Err!] Error reading RSA private key file '{P}/game_encrypted.key' (16).\n"},
      {"key of another certificate", {"-inkey", "{P}/unmatched.key"}, "", 11,
       "[Err!] Public key in certificate file {P}/game.cer does not match private key file "
       "'{P}/unmatched.key'.\n"},
      {"certificate for another product",
       {"-inkey", "{P}/other_product.key", "-incert", "{P}/other_product.cer"}, "", 31,
       "[Err!] Error verifying certificate file '{P}/other_product.cer' (31).\n"
       "[Err!] Make sure this certificate matches the product ID specified as an argument.\n"},
      {"certificate from another CA",
       {"-inkey", "{P}/other_ca.key", "-incert", "{P}/other_ca.cer"}, "", 22,
       "[Err!] Error verifying certificate file '{P}/other_ca.cer' (22).\n"
       "[Err!] Make sure this certificate matches the product ID specified as an argument.\n"
       "[Err!]     The chain from this certificate to the game's trusted certificate authority "
       "is not valid.\n"
       "    Check that {P}/other_ca.cer is a certificate issued from your game's hash catalogue "
       "CA.\n"},
      {"-gamedev with a certificate that is not DER", {"-gamedev", "-incert", "{P}/game.key"}, "",
       27, "[Err!] Error parsing certificate file '{P}/game.key'.\n"},
      {"configuration file missing", {}, kNoConfigFile, 4,
       "[Err!] Could not load or parse the configuration file: '{R}/game.cfg'.\n"},
      {"no config_info", {}, "search_options { exclude_paths = [ \"logs\" ]; }", 4,
       "[Err!] Unsupported config file version: 1.\n"},
      {"config_info version 3", {}, ConfigText("exclude_paths = [ \"logs\" ];", "version = 3;"), 4,
       "[Err!] Unsupported config file version: 3.\n"},
      {"config_info version that wraps negative", {},
       ConfigText("exclude_paths = [ \"logs\" ];", "version = 4294967295;"), 4,
       "[Err!] Unsupported config file version: 18446744073709551615.\n"},
      {"search options refused", {},
       ConfigText("exclude_paths = [ \"logs\" ]; include_paths = [ \"a.dat\" ];"), 4,
       "[Err!] Both include_paths and exclude_paths are specified, only one is allowed.\n"},
      {"runtime configuration unusable", {},
       ConfigText("exclude_paths = [ \"logs\" ];", "version = 2;",
                  "runtime_configuration { anti_tamper_solution_name = \"None\"; }"),
       4,
       "[Info] =======================================\n"
       "[Info] Please provide name of a supported anti-tamper solution, if the one being used is "
       "not specifically listed, use 'Generic'.\n"},
      {"output folder cannot be created", {}, "", 3,
       "[Info] Generating the game's main catalogue alongside the associated folder structure.\n"
       "[Warn] mkdir failed for: '{G}/Ondrafel/Certificates' with: 20.\n"
       "[Err!] Failed to create the output directory: '{G}/Ondrafel/Certificates/', please "
       "create the required directory manually.\n",
       "Ondrafel"},
      {"runtime configuration file cannot be written", {}, "", 3,
       "[Info] The following configuration will be used by clients with the file present:\n"
       "[Info] Anti-cheat client configuration:\n"
       "[Info]     Version: 1\n"
       "[Info]     Maximum amount of active client instances: 2\n"
       "[Info]     Crash reporter name: CrashHandler\n"
       "[Info]     Game binary anti tamper solution: Denuvo\n"
       "[Err!] Could not create file: '{G}/Ondrafel/Certificates/runtime.conf'. Try running the "
       "tool with admin privileges.\n",
       "", "Ondrafel/Certificates/runtime.conf"},
  };
  ASSERT_TRUE(WriteTestFile(root_path_ + "/empty.crl", ""));
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"R", root_path_}, {"P", std::string(FENNRICK_SOURCE_DIR) + "/tests/pki"}, {"G", game_}};
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    if (!c.fileInTheWay.empty()) Write(c.fileInTheWay);
    if (!c.folderInTheWay.empty()) std::filesystem::create_directories(Game(c.folderInTheWay));
    std::filesystem::remove(config_);
    if (c.configText != kNoConfigFile) WriteConfig(c.configText.empty() ? good : c.configText);
    std::vector<std::string> extra;
    for (const std::string& arg : c.extra) extra.push_back(Expand(arg, keys));

    const RunResult run = RunWithEmptyStderr(Args(extra));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(EndsWith(run.out, Expand(c.tail, keys))) << run.out;
    for (const char* output : {"base.bin", "base.cer", "runtime.conf"}) {
      EXPECT_FALSE(std::filesystem::is_regular_file(Folder() + output)) << output;
    }
  }
}

// The working directory is read after the output folder has been made: a working directory whose
// path does not fit the 4096-byte buffer stops the run with 3, and nothing but the folder is made.
TEST_F(GenerateTest, WorkingDirectoryThatCannotBeRead) {
  Write("a.dat", "alpha");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  // 21 levels of 200-byte names: the real path is over 4096 bytes, while the path that leads
  // there through the link "l" is about half of it, which chdir still takes.
  const std::string name(200, 'd');
  const std::string level = name + "/";
  std::string upper;
  std::string lower;
  for (int i = 0; i < 10; ++i) upper += level;
  for (int i = 0; i < 11; ++i) lower += level;
  std::filesystem::create_directories(root_path_ + "/" + upper);
  std::filesystem::create_directory_symlink(upper, root_path_ + "/l");
  std::filesystem::create_directories(root_path_ + "/l/" + lower);

  const RunResult run = RunWithEmptyStderr(Args(), root_path_ + "/l/" + lower);
  // Brings every path below the temporary folder under 4096 bytes again, so it can be removed.
  std::filesystem::rename(root_path_ + "/l/" + name, root_path_ + "/lower");

  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_TRUE(EndsWith(run.out,
                       "[Info] Generating the game's main catalogue alongside the associated "
                       "folder structure.\n"
                       "[Err!] Failed to get working directory for current process.\n"))
      << run.out;
  EXPECT_TRUE(std::filesystem::is_directory(Folder()));
  EXPECT_TRUE(std::filesystem::is_empty(Folder()));
}

struct CopyCase {
  const char* name;
  std::string searchOptions;
  std::vector<std::string> extra;
  const char* blocked;  // an output in whose place a directory stands, or ""
  int exitStatus;
  std::string tail;  // "{F}" the main folder
  bool copied;
};

// The certificate is copied also when no catalogue was made; a failed copy gives 27, replacing
// the catalogue's code, and leaves no temporary file behind. An output whose place a directory
// holds cannot be replaced: it is reported as a file that could not be opened.
TEST_F(GenerateTest, CertificateCopy) {
  const CopyCase cases[] = {
      {"empty selection: no catalogue, the certificate copied",
       "exclude_paths = [ \"Ondrafel\", \"data\" ];", {}, "", 7,
       "[Err!] Cannot create an empty catalogue, at least all executables and libraries must be "
       "included.[Err!] No catalogue file was created. Code 7 (CatalogueError).\n"
       "[Info] [Success] Certificate copied: {F}base.cer\n",
       true},
      {"the catalogue's target cannot be replaced: 8, the certificate still copied",
       "exclude_paths = [ \"logs\" ];", {}, "base.bin", 8,
       "[Err!] Failed to open file: '{F}base.bin'.\n"
       "[Err!] No catalogue file was created. Code 8 (CatalogueIOError).\n"
       "[Info] [Success] Certificate copied: {F}base.cer\n",
       true},
      {"the copy's target cannot be replaced: 27 after a good catalogue",
       "exclude_paths = [ \"logs\" ];", {}, "base.cer", 27,
       "[Info] [Success] QZV Hash Catalogue created: {F}base.bin\n"
       "[Err!] Error copying certificate to working directory - failed to open file.\n",
       false},
      {"output name in a missing folder: the catalogue's code replaced by 27",
       "exclude_paths = [ \"logs\" ];", {"-outname", "missing/mod1"}, "", 27,
       "[Err!] No catalogue file was created. Code 8 (CatalogueIOError).\n"
       "[Err!] Error copying certificate to working directory - failed to open file.\n",
       false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("data/level.pak", "level");
    if (*c.blocked != '\0') {
      std::filesystem::create_directories(Folder() + c.blocked);
    }
    WriteConfig(ConfigText(c.searchOptions));

    const RunResult run = RunWithEmptyStderr(Args(c.extra));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(EndsWith(run.out, Expand(c.tail, {{"F", Folder()}}))) << run.out;
    const std::string copy = Folder() + "base.cer";
    EXPECT_EQ(std::filesystem::is_regular_file(copy) &&
                  ReadTestFile(copy) == ReadTestFile(TestPkiPath("game.cer")),
              c.copied);
    if (c.exitStatus == 7) {
      EXPECT_FALSE(Exists(Folder() + "base.bin"));
    }
    if (*c.blocked != '\0') {
      EXPECT_TRUE(std::filesystem::is_directory(Folder() + c.blocked));
    }
    for (const std::string& folder : {game_, Folder()}) {
      if (!Exists(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".fennrick-", 0), std::string::npos)
            << entry.path();
      }
    }
  }
}

// A file that another process holds a lease on is hashed once the holder lets go: until now the
// non-blocking open failed at once (EAGAIN) and the run ended with 7 and no cause.
TEST_F(GenerateTest, FileUnderALeaseIsHashedOnceTheHolderLetsGo) {
  Write("a.dat", "alpha");
  Write("leased.dat", "bravo");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));
  LeaseHolder holder(Game("leased.dat"));
  ASSERT_TRUE(holder.held()) << "no lease could be taken here";

  const RunResult run = RunWithEmptyStderr(Args());
  EXPECT_TRUE(holder.WasBroken()) << "the run never met the lease";
  ASSERT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "[Info] Hashing ./leased.dat...\n")) << run.out;
  EXPECT_EQ(ListCatalogue(Folder() + "base.bin"),
            (Names{"Ondrafel/Certificates/runtime.conf", "a.dat", "leased.dat"}));
  ExpectVerified(game_, 3);
}

// Sets environment variables for the runs started while it lives.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const size_t equals = entry.find('=');
      names_.push_back(entry.substr(0, equals));
      setenv(names_.back().c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const std::string& name : names_) unsetenv(name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::string> names_;
};

// A listed file that cannot be opened, or whose read fails, ends the run naming the file and the
// cause on a line of its own, and no catalogue is written: until now the failure was glued onto
// the open "Hashing" line with neither. Permissions stop only an unprivileged user, so the first
// row runs as nobody when the tests run as root; the second fails every read of the file through
// a preloaded shim.
TEST_F(GenerateTest, FileThatCannotBeOpenedOrReadIsNamedWithItsCause) {
  const struct {
    const char* name;
    bool unprivileged;  // x.dat may not be read by the user that runs the tool
    bool failingRead;   // every read of x.dat fails with EIO
    int exitStatus;
    std::string message;
  } cases[] = {
      {"a file the user may not open", true, false, 7,
       "[Info] Hashing ./a.dat...\n"
       "[Err!] [Error] Cannot open the file to hash it: './x.dat' (Permission denied).\n"
       "[Err!] No catalogue file was created. Code 7 (CatalogueError).\n"},
      {"a file whose read fails", false, true, 8,
       "[Info] Hashing ./x.dat...\n"
       "[Err!] [Error] Reading the file failed while hashing it: './x.dat' (Input/output "
       "error).\n"
       "[Err!] No catalogue file was created. Code 8 (CatalogueIOError).\n"},
  };
  // Everything the unprivileged run reads lies where nobody may read it.
  ASSERT_EQ(chmod(root_path_.c_str(), 0755), 0);
  ASSERT_TRUE(CopyTestPki("game.key", root_path_ + "/game.key"));
  ASSERT_TRUE(CopyTestPki("game.cer", root_path_ + "/game.cer"));
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];", "version = 2;", ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGame();
    Write("a.dat", "alpha");
    Write("x.dat", "x-ray");
    if (c.unprivileged) {
      ASSERT_TRUE(GiveToUnprivilegedUser(game_));
      ASSERT_EQ(chmod(Game("x.dat").c_str(), 0), 0);
    }
    std::vector<std::string> environment;
    if (c.failingRead) {
      environment = {ShimPreload(FENNRICK_READ_ERROR_SHIM), "FENNRICK_SHIM_FAIL_READ=x.dat"};
    }

    RunResult run;
    {
      const ScopedEnvironment scoped(environment);
      run = RunWithEmptyStderr(
          Args({"-inkey", root_path_ + "/game.key", "-incert", root_path_ + "/game.cer"}),
          root_path_, c.unprivileged ? RunAs::kUnprivilegedUser : RunAs::kTestUser);
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(Contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(Exists(Folder() + "base.bin"));
  }
}

// The "Hashing" line shows a name the way error lines do, so that a control character in a name
// cannot reach the terminal: until now the line printed its raw bytes. A name of printable UTF-8
// without '\' or '<' prints as it is.
TEST_F(GenerateTest, HashingLineShowsNamesTheWayErrorLinesDo) {
  const struct {
    std::string file;
    std::string shown;
  } cases[] = {
      {"plain name (1).dat", "plain name (1).dat"},
      {"caf\xC3\xA9.dat", "caf\xC3\xA9.dat"},
      {"bell\a.dat", "bell<07>.dat"},
      {"clear\x1B[2J.dat", "clear<1b>[2J.dat"},
      {"<tag>.dat", "<3c>tag>.dat"},
  };
  for (const auto& c : cases) Write(c.file, "contents");
  WriteConfig(ConfigText("exclude_paths = [ \"logs\" ];"));

  const RunResult run = RunWithEmptyStderr(Args());
  ASSERT_EQ(run.exitStatus, 0) << run.out;
  for (const auto& c : cases) {
    EXPECT_TRUE(Contains(run.out, "\n[Info] Hashing ./" + c.shown + "...\n")) << c.shown;
  }
  EXPECT_FALSE(Contains(run.out, "\x1B")) << run.out;
  EXPECT_FALSE(Contains(run.out, "\a")) << run.out;
}

// Control bytes in the game directory's name, a file name, a pattern and the key material's
// paths reach no line of generate, verify or list raw, also at the verbose level: each is shown
// escaped, so a name can neither drive the terminal nor forge a line.
TEST_F(GenerateTest, NoLineOfARunShowsAControlByteOfANameRaw) {
  const std::string game = root_path_ + "/game\x1b[2J\a";
  ASSERT_TRUE(WriteTestFile(game + "/data/bell\a.dat", "contents"));
  ASSERT_TRUE(WriteTestFile(game + "/data/esc\x1b]0;title\a.dat", "more"));
  const std::string crl = root_path_ + "/crl\x1b.der";
  const std::string key = root_path_ + "/key\x1b.key";
  std::error_code error;
  std::filesystem::copy_file(std::string(FENNRICK_SOURCE_DIR) + "/pki/dev/ca.crl", crl, error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::copy_file(TestPkiPath("game.key"), key, error);
  ASSERT_FALSE(error) << error.message();
  WriteConfig(ConfigText("include_paths = [ \"data/*\", \"gone\x1b[1m/*\", \"Ondrafel\" ];"));

  const auto rawControlBytes = [](const std::string& out) {
    std::string found;
    for (const char c : out) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\n') || byte == 0x7f) found += "<" + std::to_string(byte) + ">";
    }
    return found;
  };
  const RunResult generate =
      RunWithEmptyStderr(Args({"-v", "-target_game_dir", game, "-incrl", crl, "-inkey", key}));
  ASSERT_EQ(generate.exitStatus, 0) << generate.out;
  EXPECT_TRUE(Contains(generate.out, "game<1b>[2J<07>/")) << generate.out;
  EXPECT_TRUE(Contains(generate.out, "gone<1b>[1m/*")) << generate.out;
  EXPECT_TRUE(Contains(generate.out, "crl<1b>.der")) << generate.out;
  EXPECT_EQ(rawControlBytes(generate.out), "") << generate.out;

  const RunResult verify =
      RunWithEmptyStderr({"-v", "-productid", kTestProductId, "verify", game});
  EXPECT_EQ(verify.exitStatus, 0) << verify.out;
  EXPECT_TRUE(Contains(verify.out, "data/esc<1b>]0;title<07>.dat")) << verify.out;
  EXPECT_EQ(rawControlBytes(verify.out), "") << verify.out;

  const RunResult list =
      RunWithEmptyStderr({"-v", "list", game + "/Ondrafel/Certificates/base.bin"});
  EXPECT_EQ(list.exitStatus, 0) << list.out;
  EXPECT_TRUE(Contains(list.out, "data/bell<07>.dat")) << list.out;
  EXPECT_EQ(rawControlBytes(list.out), "") << list.out;
}

}  // namespace
}  // namespace fennrick::testing
