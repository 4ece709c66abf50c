// The tool's single application object: everything the command line supplies, the key and
// certificate contexts the actions fill, and the operations that parse and run the selected action.
#ifndef FENNRICK_TOOL_APPLICATION_H_
#define FENNRICK_TOOL_APPLICATION_H_

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/runtime_configuration.h"
#include "platform/config_file.h"
#include "platform/result_code.h"

namespace fennrick {

class HashCatalogue;

// Values of Application::action.
enum : uint32_t {
  kActionNone = 0,  // help or version was asked for
  kActionGenerate = 1,
  kActionList = 2,
  kActionVerify = 3,
};

class Application {
 public:
  // The one instance, built on the first call and destroyed at normal process exit.
  static Application& Instance();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Fills the members below from the command line and selects `action`. 0 to continue (also
  // after help or the version, with `action` 0), 1 (kFennrickUsageError) for a command-line
  // error. May reorder `arguments`.
  ResultCode ParseCommandLine(int argumentCount, char** arguments);

  // Runs the action selected by ParseCommandLine; its result is the exit status.
  ResultCode Run();

  ResultCode RunGenerate();
  ResultCode RunList();
  ResultCode RunVerify();

  // The generate action's second half, after the key material has been checked: prepares the
  // output folder, makes the catalogue (of `targetFile`, or of the files the configuration
  // selects below `gameDirectory`, which is absolute with a trailing '/'), writes "runtime.conf"
  // for the main catalogue and copies `certificateBytes` beside the catalogue, also when the
  // catalogue could not be made. In configuration mode the game directory becomes the working
  // directory for the rest of the process.
  ResultCode WriteCatalogueFiles(const std::shared_ptr<HashCatalogue>& catalogue,
                                 const std::string& gameDirectory,
                                 const std::vector<uint8_t>& crl,
                                 const std::vector<uint8_t>& certificateBytes);
  // Loads `path` into `configFile` and requires "version" = 2 in its section "config_info".
  // kOk, or kInitFailedConfig (logged).
  ResultCode LoadConfigFile(const std::string& path);

  // Logs the file list of the catalogue held in `catalogue`, checking no signature or
  // certificate. kOk, or the parser's code (logged as a warning). The bytes are handed over and
  // freed once decompressed, before the entries are made.
  ResultCode ListCatalogueFiles(std::vector<uint8_t> catalogue);

  uint32_t action = kActionNone;
  std::string privateKeyPath = "base_private.key";
  std::string certificatePath = "base_public.cer";
  std::string configPath = "anticheat_fennrick.cfg";
  bool gameDev = false;
  std::string outputName;  // "base" from the start of every parse
  std::string crlPath;
  std::string targetFile;
  std::string targetGameDirectory;  // as typed
  std::string listPath;             // absolute
  std::string verifyDirectory;      // absolute, with a trailing '/'
  std::string productId;
  std::string programPath;  // element 0 of the argument vector
  mbedtls_pk_context privateKey;
  mbedtls_x509_crt certificate;
  RuntimeConfiguration runtimeConfiguration;
  ConfigFile configFile;

 private:
  Application();
  ~Application();
};

}  // namespace fennrick

#endif  // FENNRICK_TOOL_APPLICATION_H_
