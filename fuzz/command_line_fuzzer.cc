// Fuzzes the command-line parser: Application::ParseCommandLine over the option parser, with
// an argument vector cut from the input at every zero byte (so arguments of any text, count
// and length, including more than the parser's 50-argument fixed buffer). No action is run.
//
// ParseCommandLine fills the process-wide Application and the logger's verbosity. Each run
// first puts back every member it can set, and the verbosity, to their values after
// construction, so no input depends on the ones before it. The key and certificate contexts
// and the runtime configuration holder are left alone: the parser never touches them. Paths
// given to "verify" and "list" are resolved against the fuzzer's working directory, read-only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/log.h"
#include "platform/result_code.h"
#include "tool/application.h"

namespace fennrick {
namespace {

// A vector of this many arguments takes the parser's allocated buffer many times over.
constexpr size_t kMostArguments = 400;

void ResetParsedState(Application& application) {
  application.action = kActionNone;
  application.privateKeyPath = "base_private.key";
  application.certificatePath = "base_public.cer";
  application.configPath = "anticheat_fennrick.cfg";
  application.gameDev = false;
  application.outputName.clear();
  application.crlPath.clear();
  application.targetFile.clear();
  application.targetGameDirectory.clear();
  application.listPath.clear();
  application.verifyDirectory.clear();
  application.productId.clear();
  application.programPath.clear();
  gLogVerbosity = 3;
}

}  // namespace
}  // namespace fennrick

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fennrick::fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fennrick;
  std::vector<std::string> texts = {"fennrick"};
  std::string current;
  for (size_t i = 0; i < size && texts.size() < kMostArguments; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (texts.size() < kMostArguments && (size == 0 || data[size - 1] != 0)) texts.push_back(current);

  // The parser may reorder the pointers and write into the texts ('=' becomes a zero byte).
  std::vector<char*> arguments;
  for (std::string& text : texts) arguments.push_back(text.data());
  const std::vector<char*> original = arguments;
  arguments.push_back(nullptr);

  Application& application = Application::Instance();
  ResetParsedState(application);
  const ResultCode result =
      application.ParseCommandLine(static_cast<int>(texts.size()), arguments.data());

  FENNRICK_FUZZ_CHECK(result == kOk || result == kFennrickUsageError);
  FENNRICK_FUZZ_CHECK(application.action <= kActionVerify);
  if (result != kOk) FENNRICK_FUZZ_CHECK(application.action == kActionNone);
  if (application.action == kActionList) FENNRICK_FUZZ_CHECK(!application.listPath.empty());
  if (application.action == kActionVerify) {
    FENNRICK_FUZZ_CHECK(!application.productId.empty());
    FENNRICK_FUZZ_CHECK(!application.verifyDirectory.empty() &&
                        application.verifyDirectory.back() == '/');
  }
  if (application.action == kActionGenerate) {
    FENNRICK_FUZZ_CHECK(!application.productId.empty());
    FENNRICK_FUZZ_CHECK(!application.targetGameDirectory.empty());
  }
  // Reordering keeps every argument: the same pointers, each once.
  std::vector<char*> after(arguments.begin(), arguments.end() - 1);
  FENNRICK_FUZZ_CHECK(after.size() == original.size());
  FENNRICK_FUZZ_CHECK(after[0] == original[0]);
  std::vector<char*> sortedAfter = after, sortedOriginal = original;
  std::sort(sortedAfter.begin(), sortedAfter.end());
  std::sort(sortedOriginal.begin(), sortedOriginal.end());
  FENNRICK_FUZZ_CHECK(sortedAfter == sortedOriginal);
  return 0;
}
