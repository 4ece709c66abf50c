#include "tool/command_line.h"

#include <iostream>
#include <string>

#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/result_code.h"
#include "platform/standard_output.h"
#include "tool/application.h"
#include "tool/option_parser.h"

namespace fennrick {

namespace {

// The first three literals join into a single output line, so the first two need their trailing
// space. PrintUsageTest compares the result with testing::kUsage character for character, so a
// change in wording has to be made there too.
constexpr char kUsageText[] =
    "Usage: fennrick -productid velmora_product_id [-v] [verify game_dir] [list path_to_base.bin] "
    "[-target_file file] [[-inkey file] [-incert file] [-incrl file] [-outname name] "
    "-target_game_dir game_dir config_file]\n"
    "\n"
    "Run fennrick --help for more details\n";

// Written as it is shown: the backslashes of the example paths are part of the text.
constexpr char kHelpText[] = R"HELP(This utility generates signed runtime configuration files which are used to verify file integrity and pass parameters
specific to your game to the anti-cheat.

There are three modes of operation: generate, verify, and list
  Generate (default):
    Given a config file, private key, signed certificate, and optional certificate revocation list, a new catalogue will be created.
    If the certificate is not a mod certificate, a signed runtime configuration file will also be created.

    Args:
      -productid: Velmora product identifier.
      -inkey: Private key filename, downloaded from developer portal or generated for mod usage (default 'base_private.key')
      -incert: Certificate filename that corresponds with inkey (default 'base_public.cer')
      -incrl: Optional certificate revocation list to block mod certificates that were previously issued, only applicable for base catalog file
      -outname: Base filename for output, e.g. 'base', 'mod1', etc. (default 'base')
      -target_game_dir: The game distribution's root directory
      -target_file: Ignore config_file and create a catalogue containing this one file only (for packed mods)
      -config_file: config file describing which files to hash (default 'anticheat_fennrick.cfg') and additional options to pass to the anti-cheat.

    Examples: fennrick -inkey 3f1c9a7e5b2d4f6081a3c5e7092b4d6f_private.key -incert 3f1c9a7e5b2d4f6081a3c5e7092b4d6f_cert.cer
              fennrick -incert mod1.cer -inkey mod1_private.key -outname mod1 mod1.cfg
  Verify:    Given a game root directory containing runtime configuration files, the contents will be verified.

    Args:
      dir: A game's root directory

    Examples: fennrick -productid 3f1c9a7e5b2d4f6081a3c5e7092b4d6f verify C:\Games\MyGame
  List:
    Given a generated .bin file, display the path of each file listed in the catalogue.
    Given a generated .conf file, the options passed to the anti-cheat client at runtime will be displayed.

    Args:
      path: Path to .bin file.

    Examples: fennrick list C:\Games\MyGame\Ondrafel\Certificates\base.bin
              fennrick list C:\Games\MyGame\Ondrafel\Certificates\runtime.conf

  Universal args:
    --help: Display this usage information and exit
    -productid: The Velmora ProductId of the game being worked on
    -v: Verbose mode for troubleshooting

  Issues with using quotes:
    The tool expects that if quotes are being used, they wrap either the option or the associated argument. For example:
      "-productid" "7d2e4c6a8b0f1e3d5c7a9b2e4f6a8c0d" will work, but
      "-productid 7d2e4c6a8b0f1e3d5c7a9b2e4f6a8c0d" will not
)HELP";

// Option ids of kToolOptions.
enum : int32_t {
  // The switch in ParseCommandLine relies on these numbers agreeing with the ids in the option
  // table; an id without a case there ends as a usage error.
  kIdHelp = 0,
  kIdVersion = 1,
  kIdProductId = 2,
  kIdVerbose = 3,
  kIdVerify = 4,
  kIdList = 5,
  kIdOutputName = 6,
  kIdTargetFile = 7,
  kIdCertificate = 8,
  kIdCrl = 9,
  kIdPrivateKey = 10,
  kIdTargetGameDirectory = 11,
  kIdGameDev = 12,
};

// Value the verbose option gives gLogVerbosity; the tests see 3 when the option is absent.
constexpr uint32_t kVerboseLevel = 4;

// Serves both the list and the verify branch. It only logs, so the caller still has to print the
// usage text and return the error.
void LogUnresolvedPath(const std::string& path) {
  Log(1,
      "The provided working directory path couldn't be resolved, please make sure it's a valid "
      "path: '%s'.\n",
      ShowBytes(path).c_str());
}

}  // namespace

void PrintUsage(bool withHelp) {
  std::cout << kUsageText;
  if (withHelp) std::cout << kHelpText;
  std::cout.flush();  // as the logger does at every line end
  CheckStandardOutput();
}

ResultCode Application::ParseCommandLine(int argumentCount, char** arguments) {
  // This is the only member reset before parsing. The others keep what they held, so a caller that
  // parses twice in one process has to restore them first, as the tests do.
  outputName = "base";

  // These wait in locals because the two options exclude each other and an empty value counts as
  // not given, which can be judged only after the loop.
  std::string verifyArgument;
  std::string listArgument;
  bool anyOptionAccepted = false;

  OptionParser parser(argumentCount, arguments, kToolOptions, 0);
  while (parser.Advance()) {
    // Tested before the option id is used. Options accepted earlier stay stored: "-productid X
    // -bogus" fails but leaves productId at "X".
    if (parser.lastError != 0) {
      PrintUsage(false);
      return kFennrickUsageError;
    }
    // Values are null only for options that take none.
    const std::string value = parser.optionArgument != nullptr ? parser.optionArgument : "";
    switch (parser.optionId) {
      case kIdHelp:
        // Returning inside the loop skips the rest of the line, so an unknown option after help is
        // not reported, and programPath is not set either.
        PrintUsage(true);
        return kOk;
      case kIdVersion:
        return kOk;
      case kIdProductId:
        productId = value;
        Log(3, "Parsed Velmora product id: '%s'.\n", ShowBytes(productId).c_str());
        break;
      case kIdVerbose:
        // Applied at once rather than after the loop, so messages from options further along the
        // line already see the new level.
        gLogVerbosity = kVerboseLevel;
        break;
      case kIdVerify:
        verifyArgument = value;
        break;
      case kIdList:
        listArgument = value;
        break;
      case kIdOutputName:
        // A repeated option overwrites the earlier value: "-outname a -outname b" leaves "b".
        outputName = value;
        Log(3, "Parsed output catalogue filename: '%s'.\n", ShowBytes(outputName).c_str());
        break;
      case kIdTargetFile:
        targetFile = value;
        Log(3, "Parsed target filename: '%s'.\n", ShowBytes(targetFile).c_str());
        break;
      case kIdCertificate:
        certificatePath = value;
        Log(3, "Parsed certificate filename: '%s'.\n", ShowBytes(certificatePath).c_str());
        break;
      case kIdCrl:
        crlPath = value;
        Log(3, "Parsed certificate revocation list: '%s'.\n", ShowBytes(crlPath).c_str());
        break;
      case kIdPrivateKey:
        privateKeyPath = value;
        Log(3, "Parsed private key filename: '%s'.\n", ShowBytes(privateKeyPath).c_str());
        break;
      case kIdTargetGameDirectory:
        targetGameDirectory = value;
        Log(3, "Parsed target game directory: '%s'.\n", ShowBytes(targetGameDirectory).c_str());
        break;
      case kIdGameDev:
        gameDev = true;
        break;
      default:
        PrintUsage(false);
        return kFennrickUsageError;
    }
    anyOptionAccepted = true;
  }

  // An exec with an empty argument vector leaves no program path.
  if (argumentCount > 0 && arguments[0] != nullptr) programPath = arguments[0];

  // Positional arguments alone do not count as options, so "fennrick my.cfg" stops here with the
  // usage text and never reaches the product id check.
  if (!anyOptionAccepted) {
    PrintUsage(false);
    return kFennrickUsageError;
  }

  // List needs neither a product id nor a game directory, and it returns before positional
  // arguments are counted, so an extra one is ignored. When verify was given as well, control
  // passes on to the conflict check below.
  if (verifyArgument.empty() && !listArgument.empty()) {
    if (!GetAbsolutePath(listArgument, listPath)) {
      LogUnresolvedPath(listArgument);
      PrintUsage(false);
      return kFennrickUsageError;
    }
    action = kActionList;
    return kOk;
  }

  // An empty verify value skips this block, so with a product id and a game directory the line
  // still selects generate.
  if (!verifyArgument.empty()) {
    if (!listArgument.empty()) {
      Log(1, "Verify and List arguments cannot be used together.\n");
      PrintUsage(false);
      return kFennrickUsageError;
    }
    // A missing product id is logged without the usage text, here and in generate mode; the other
    // refusals print it.
    if (productId.empty()) {
      Log(1, "ProductId argument must be specified.\n");
      return kFennrickUsageError;
    }
    // The result ends in one '/' whether or not it was typed: both "sub" and "sub/" give an
    // absolute path ending in "sub/".
    if (!ResolveDirectoryPath(verifyArgument, verifyDirectory)) {
      LogUnresolvedPath(verifyArgument);
      PrintUsage(false);
      return kFennrickUsageError;
    }
    action = kActionVerify;
    return kOk;
  }

  // Reached when neither verify nor list holds a value, which is why generate needs no option of
  // its own. A line lacking both the product id and the game directory reports only the id.
  if (productId.empty()) {
    Log(1, "ProductId argument must be specified.\n");
    return kFennrickUsageError;
  }
  // Only checked for being present; unlike the list and verify paths, it is not resolved here.
  if (targetGameDirectory.empty()) {
    Log(1,
        "target_game_dir argument must be specified as either absolute or relative path for the "
        "signed files generation.\n");
    PrintUsage(false);
    return kFennrickUsageError;
  }
  // After the loop, the positional arguments sit at the end of the vector, starting at lastIndex.
  // With "my.cfg" typed before six other arguments there are 8 entries including the program name,
  // lastIndex is 7, and the count is 1.
  const int32_t positionalCount = parser.argumentCount - parser.lastIndex;
  if (positionalCount > 1) {
    PrintUsage(false);
    return kFennrickUsageError;
  }
  // Only a configuration file that was actually typed conflicts with a target file. Without one,
  // configPath keeps its default, even beside a target file.
  if (positionalCount == 1) {
    if (!targetFile.empty()) {
      Log(1, "target_file and config_file arguments cannot be used together.\n");
      PrintUsage(false);
      return kFennrickUsageError;
    }
    configPath = parser.arguments[parser.lastIndex];
  }
  action = kActionGenerate;
  return kOk;
}

}  // namespace fennrick
