// Makes the catalogues and runtime configuration files that the end-to-end tests run the built
// binary on, through the library calls the tool itself uses, signed with the committed test keys
// of tests/pki (product identifier "FennrickTestGame").
#ifndef FENNRICK_TESTS_CATALOGUE_FIXTURE_H_
#define FENNRICK_TESTS_CATALOGUE_FIXTURE_H_

#include <mbedtls/pk.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/runtime_configuration.h"
#include "platform/result_code.h"
#include "platform/text_encoding.h"
#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {

inline constexpr char kTestProductId[] = "FennrickTestGame";

// A file of tests/pki.
inline std::string TestPkiPath(const std::string& name) {
  return std::string(FENNRICK_SOURCE_DIR) + "/tests/pki/" + name;
}

// `path` resolved through every link ("/tmp" may itself be one), as the tool prints it.
inline std::string CanonicalPath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::canonical(path, ignored).string();
}

// A private key of tests/pki, parsed without password and freed with the holder.
class TestKey {
 public:
  explicit TestKey(const std::string& name) {
    mbedtls_pk_init(&key_);
    ok_ = mbedtls_pk_parse_keyfile(&key_, TestPkiPath(name).c_str(), nullptr) == 0;
  }
  ~TestKey() { mbedtls_pk_free(&key_); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  bool ok() const { return ok_; }
  mbedtls_pk_context& get() { return key_; }

 private:
  mbedtls_pk_context key_;
  bool ok_ = false;
};

// Makes `directory` the working directory for the guard's life, so that files can be hashed under
// the relative names a catalogue stores; the previous one comes back on destruction.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    ok_ = !error && chdir(directory.c_str()) == 0;
  }
  ~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  bool ok() const { return ok_; }

 private:
  std::filesystem::path previous_;
  bool ok_ = false;
};

// Writes the catalogue `cataloguePath` (absolute, its folder existing) of `files`, which are
// UTF-8 paths relative to `gameDirectory` and stored as such, signed with the key `keyName` of
// tests/pki. The result of HashCatalogue::Create, or kFennrickIOError when the key or the
// directory is unusable.
inline ResultCode MakeCatalogue(const std::string& gameDirectory,
                                const std::vector<std::string>& files,
                                const std::string& cataloguePath,
                                const std::string& keyName = "game.key") {
  TestKey key(keyName);
  ScopedWorkingDirectory inGame(gameDirectory);
  if (!key.ok() || !inGame.ok()) return kFennrickIOError;
  std::vector<std::wstring> widePaths;
  for (const std::string& file : files) widePaths.push_back(utf8_to_wchar("./" + file));
  const HashCatalogue catalogue(kTestProductId);
  return catalogue.Create(key.get(), {}, widePaths, utf8_to_wchar(cataloguePath), {});
}

// Writes "runtime.conf" into `folder` (which ends in '/') for `record`, signed with the key
// `keyName` of tests/pki. The result of RuntimeConfiguration::WriteFile, or kFennrickIOError
// for an unusable key.
inline ResultCode MakeRuntimeConfiguration(const std::string& folder,
                                           const ClientConfiguration& record,
                                           const std::string& keyName = "game.key") {
  TestKey key(keyName);
  if (!key.ok()) return kFennrickIOError;
  RuntimeConfiguration runtimeConfiguration;
  runtimeConfiguration.clientConfiguration = record;
  return runtimeConfiguration.WriteFile(key.get(), folder);
}

// A record as the generate action fills it.
inline ClientConfiguration TestClientConfiguration() {
  ClientConfiguration record{};
  record.version = 1;
  record.maxActiveGameInstances = 3;
  const std::string reporter = "CrashHandler";
  reporter.copy(record.crashReporterName, sizeof record.crashReporterName - 1);
  record.antiTamperSolution = static_cast<uint32_t>(AntiTamperSolution::kDenuvo);
  return record;
}

// Copies the file `name` of tests/pki to `destination`, creating its folder.
inline bool CopyTestPki(const std::string& name, const std::string& destination) {
  const std::string bytes = ReadTestFile(TestPkiPath(name));
  return !bytes.empty() && WriteTestFile(destination, bytes);
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_CATALOGUE_FIXTURE_H_
