// Entry point: banner, argument log, command-line parsing, then the selected action. The exit
// status is the parser's result when it refused the command line, else the action's; a run that
// would end with 0 but lost some of its standard output ends with kFennrickIOError instead.
#include <exception>
#include <iostream>
#include <new>

#include "platform/log.h"
#include "platform/message_text.h"
#include "platform/result_code.h"
#include "platform/standard_output.h"
#include "tool/application.h"

namespace {

// Not flushed: it goes out with the first logged line, whose flush is checked.
void PrintBanner() {
  std::cout << "Anti-Cheat Fennrick v" << "2.2.1" << "\n\n";
  fennrick::CheckStandardOutput();
}

// Logged before anything is parsed, so rejected arguments show too and "-v" has no bearing.
// Each is shown as every name in the log is, so that it reads the same in every line.
void LogCommandLine(int argumentCount, char** arguments) {
  fennrick::Log(3, "Provided command line arguments:\n");
  for (int i = 0; i < argumentCount; ++i) {
    fennrick::Log(3, "    arg[%i]: %s\n", i, fennrick::ShowBytes(arguments[i]).c_str());
  }
}

int RunTool(int argc, char** argv) {
  fennrick::OccupyStandardDescriptors();
  PrintBanner();
  LogCommandLine(argc, argv);

  fennrick::Application& application = fennrick::Application::Instance();
  const fennrick::ResultCode parsed = application.ParseCommandLine(argc, argv);
  if (parsed != fennrick::kOk) return static_cast<int>(parsed);
  return static_cast<int>(application.Run());
}

// The last of standard output goes out here, where its failure can still change the status. A
// run that already failed keeps its own code.
int FinishRun(int status) {
  std::cout.flush();
  fennrick::CheckStandardOutput();
  if (status == 0 && fennrick::StandardOutputWasLost()) {
    return static_cast<int>(fennrick::kFennrickIOError);
  }
  return status;
}

}  // namespace

// The only exceptions that can reach this point are the standard library's own (memory
// exhausted, above all). They end the run as a logged failure with an exit status from the
// result table, never as an abort with text on standard error and the log lost.
int main(int argc, char** argv) {
  try {
    return FinishRun(RunTool(argc, argv));
  } catch (const std::bad_alloc&) {
    fennrick::Log(1, "Not enough memory to complete the run; it was aborted.\n");
  } catch (const std::exception& error) {
    fennrick::Log(1, "The run was aborted by an unexpected error: %s\n", error.what());
  }
  return FinishRun(static_cast<int>(fennrick::kAborted));
}
