// The tool's usage and help texts. Application::ParseCommandLine (tool/application.h), which
// validates the command line and selects the action, lives in command_line.cc beside them.
#ifndef FENNRICK_TOOL_COMMAND_LINE_H_
#define FENNRICK_TOOL_COMMAND_LINE_H_

namespace fennrick {

// Writes the usage text, and the help text after it when `withHelp`, straight to standard
// output: no log tag, backslashes kept.
void PrintUsage(bool withHelp);

}  // namespace fennrick

#endif  // FENNRICK_TOOL_COMMAND_LINE_H_
