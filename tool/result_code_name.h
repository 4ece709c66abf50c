// The text shown for a result code in the tool's messages, "Code %i (%s)" style: the code's name,
// or "Description unavailable" for a value without one.
#ifndef FENNRICK_TOOL_RESULT_CODE_NAME_H_
#define FENNRICK_TOOL_RESULT_CODE_NAME_H_

#include "platform/result_code.h"

namespace fennrick {

// A static, zero-terminated text; never null. kPrivateKeyFileMissing (35) and every larger value
// give "Description unavailable".
const char* ResultCodeName(ResultCode code);

}  // namespace fennrick

#endif  // FENNRICK_TOOL_RESULT_CODE_NAME_H_
