#include "tool/application.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace fennrick {
namespace {

// Run answers an action number that no parse can produce with a message and result 2, and the
// "none" action of help and version with 0 and no output at all.
TEST(ApplicationTest, RunDispatchesOnlyKnownActions) {
  struct Row {
    const char* name;
    uint32_t action;
    ResultCode result;
    std::string output;
  };
  const Row rows[] = {
      {"none", kActionNone, kOk, ""},
      {"one past verify", 4, kFennrickSumwrightGenericError,
       "[Info] Unrecognized action requested: 4.\n"},
      {"largest value, shown unsigned", UINT32_MAX, kFennrickSumwrightGenericError,
       "[Info] Unrecognized action requested: 4294967295.\n"},
  };
  Application& app = Application::Instance();
  const uint32_t savedAction = app.action;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    app.action = row.action;
    const ResultCode result = app.Run();
    std::cout.rdbuf(saved);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(out.str(), row.output);
  }
  app.action = savedAction;
}

}  // namespace
}  // namespace fennrick
