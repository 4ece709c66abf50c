#include "tool/application.h"

#include "platform/log.h"
#include "platform/result_code.h"

namespace fennrick {

ResultCode Application::RunGenerate() {
  Log(1, "The generate action is not built yet.\n");
  return kFennrickSumwrightGenericError;
}

}  // namespace fennrick
