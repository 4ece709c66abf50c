// End-to-end runs of "list": a catalogue's file list (checking no signature and reading no
// certificate), a runtime configuration file's settings, and files that are neither.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result_code.h"
#include "tests/catalogue_fixture.h"
#include "tests/run_fennrick.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {
namespace {

// "QZV" and a zero byte, the first word of every catalogue.
const std::string kMagic("QZV\0", 4);

std::string ListHead(const std::vector<std::string>& args, const std::string& path) {
  return ExpectedPreamble(args) + "[Info] Performing list action on: '" + path + "'.\n";
}

struct CatalogueCase {
  const char* name;
  bool keepCertificate;
  bool damageSignature;
};

// Names outside ASCII are listed in UTF-8, in the catalogue's (code point) order.
TEST(ListTest, ListsCatalogueWithoutCheckingIt) {
  const CatalogueCase cases[] = {
      {"no certificate beside it", false, false},
      {"a signature that would not verify", true, true},
  };
  for (const CatalogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("fennrick-list");
    ASSERT_TRUE(dir.ok());
    const std::string game = CanonicalPath(dir.path());
    const std::vector<std::string> files = {"a.dat", "Données/héros.pak",
                                            "日本/ファイル.bin"};
    for (const std::string& file : files) ASSERT_TRUE(WriteTestFile(game + "/" + file, file));
    const std::string catalogue = game + "/mod1.bin";
    ASSERT_EQ(MakeCatalogue(game, files, catalogue), kOk);
    if (c.keepCertificate) {
      ASSERT_TRUE(CopyTestPki("game.cer", game + "/mod1.cer"));
    }
    if (c.damageSignature) {
      std::string bytes = ReadTestFile(catalogue);
      ASSERT_GT(bytes.size(), 8u);
      bytes[8] = static_cast<char>(bytes[8] ^ 0xFF);
      ASSERT_TRUE(WriteTestFile(catalogue, bytes));
    }

    const std::vector<std::string> args = {"list", catalogue};
    const RunResult run = RunFennrick(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, ListHead(args, catalogue) +
                           "[Info] 3 files in catalogue:\n"
                           "[Info] Données/héros.pak\n"
                           "[Info] a.dat\n"
                           "[Info] 日本/ファイル.bin\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(ListTest, ListsRuntimeConfigurationSettings) {
  ScopedTempDir dir("fennrick-list");
  ASSERT_TRUE(dir.ok());
  const std::string folder = CanonicalPath(dir.path()) + "/";
  ASSERT_EQ(MakeRuntimeConfiguration(folder, TestClientConfiguration()), kOk);

  const std::vector<std::string> args = {"list", folder + "runtime.conf"};
  const RunResult run = RunFennrick(args);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, ListHead(args, folder + "runtime.conf") +
                         "[Info] Anti-cheat client configuration:\n"
                         "[Info]     Version: 1\n"
                         "[Info]     Maximum amount of active client instances: 3\n"
                         "[Info]     Crash reporter name: CrashHandler\n"
                         "[Info]     Game binary anti tamper solution: Denuvo\n");
}

struct RefusedCase {
  const char* name;
  std::string contents;
  std::string message;  // after the first line; "{path}" stands for the file's path
  int exitStatus;
};

TEST(ListTest, RefusesFilesThatAreNeither) {
  const RefusedCase cases[] = {
      {"empty file", "", "[Err!] Could not locate the file on disk: '{path}'.\n", 8},
      {"1051 bytes with the magic, silently", kMagic + std::string(1047, '\0'), "", 9},
      {"1051 bytes without the magic, silently", std::string(1051, 'x'), "", 9},
      {"1052 bytes without the magic reach the runtime configuration reader",
       std::string(1052, 'x'),
       "[Err!] The provided file was too small to be a configuration file, file size: 1052, "
       "expected: 1108.\n",
       9},
      {"1052 bytes with the magic reach the catalogue parser", kMagic + std::string(1048, '\0'),
       "[Warn] GetUnverifiedCatalogueFileList() failed. Code 9 (FileInvalid).\n", 9},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir("fennrick-list");
    ASSERT_TRUE(dir.ok());
    const std::string path = CanonicalPath(dir.path()) + "/file.bin";
    ASSERT_TRUE(WriteTestFile(path, c.contents));

    const std::vector<std::string> args = {"list", path};
    const RunResult run = RunFennrick(args);
    std::string message = c.message;
    const size_t at = message.find("{path}");
    if (at != std::string::npos) message.replace(at, 6, path);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, ListHead(args, path) + message);
  }
}

}  // namespace
}  // namespace fennrick::testing
