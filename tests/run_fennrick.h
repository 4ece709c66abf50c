// Runs the built fennrick binary as a child process, the way a user or a release pipeline does,
// and captures its standard output, standard error and exit status separately.
#ifndef FENNRICK_TESTS_RUN_FENNRICK_H_
#define FENNRICK_TESTS_RUN_FENNRICK_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/scoped_temp_dir.h"

namespace fennrick::testing {

// The usage text, typed out here apart from the program's own copy.
inline constexpr char kUsage[] =
    "Usage: fennrick -productid velmora_product_id [-v] [verify game_dir] [list path_to_base.bin] "
    "[-target_file file] [[-inkey file] [-incert file] [-incrl file] [-outname name] "
    "-target_game_dir game_dir config_file]\n"
    "\n"
    "Run fennrick --help for more details\n";

struct RunResult {
  int exitStatus = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

// Runs FENNRICK_BINARY with `args` (argument 0 is the binary's path) in `workingDirectory`
// (the test's own when empty). Standard input is /dev/null.
inline RunResult RunFennrick(const std::vector<std::string>& args,
                             const std::string& workingDirectory = "") {
  RunResult result;
  ScopedTempDir capture("fennrick-run");
  const std::string outPath = capture.Join("stdout");
  const std::string errPath = capture.Join("stderr");

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    static std::string binary = FENNRICK_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  result.out = ReadTestFile(outPath);
  result.err = ReadTestFile(errPath);
  return result;
}

// The banner and the argument log that every run begins with, for the given arguments
// (not counting argument 0, which the log shows as the binary's path).
inline std::string ExpectedPreamble(const std::vector<std::string>& args) {
  std::string text = "Anti-Cheat Fennrick v2.2.1\n\n[Info] Provided command line arguments:\n";
  text += "[Info]     arg[0]: " + std::string(FENNRICK_BINARY) + "\n";
  for (size_t i = 0; i < args.size(); ++i) {
    text += "[Info]     arg[" + std::to_string(i + 1) + "]: " + args[i] + "\n";
  }
  return text;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_RUN_FENNRICK_H_
