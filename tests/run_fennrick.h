// Runs the built fennrick binary as a child process, the way a user or a release pipeline does,
// and captures its standard output, standard error and exit status separately; also as the
// unprivileged user when the tests run as root.
#ifndef FENNRICK_TESTS_RUN_FENNRICK_H_
#define FENNRICK_TESTS_RUN_FENNRICK_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/message_text.h"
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

// Who a run of the binary runs as. kUnprivilegedUser runs it through setpriv as nobody when
// the tests run as root; as any other user it runs as that user.
enum class RunAs { kTestUser, kUnprivilegedUser };

// A run of the binary that has been started and not yet waited for.
struct StartedRun {
  pid_t pid = -1;
  std::shared_ptr<ScopedTempDir> capture;  // holds the captured standard output and error
};

// FENNRICK_BINARY copied into a folder that every user may enter, made once per test process:
// the build tree may lie below a folder that nobody cannot enter.
inline const std::string& UnprivilegedBinary() {
  static ScopedTempDir folder("fennrick-binary");
  static const std::string path = [] {
    namespace fs = std::filesystem;
    const std::string copy = folder.Join("fennrick");
    std::error_code error;
    fs::copy_file(FENNRICK_BINARY, copy, fs::copy_options::overwrite_existing, error);
    fs::permissions(folder.path(), fs::perms(0755), error);
    fs::permissions(copy, fs::perms(0755), error);
    return copy;
  }();
  return path;
}

// Starts FENNRICK_BINARY with `args` (argument 0 is the binary's path) in `workingDirectory`
// (the test's own when empty). Standard input is /dev/null.
inline StartedRun StartFennrick(const std::vector<std::string>& args,
                                const std::string& workingDirectory = "",
                                RunAs user = RunAs::kTestUser) {
  StartedRun run;
  run.capture = std::make_shared<ScopedTempDir>("fennrick-run");
  const std::string outPath = run.capture->Join("stdout");
  const std::string errPath = run.capture->Join("stderr");
  const bool dropPrivileges = user == RunAs::kUnprivilegedUser && geteuid() == 0;
  // Made before the fork: the child only executes.
  std::vector<std::string> command;
  if (dropPrivileges) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
               UnprivilegedBinary()};
  } else {
    command = {FENNRICK_BINARY};
  }
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  run.pid = fork();
  if (run.pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return run;
}

// Waits for a started run and collects what it wrote.
inline RunResult WaitForFennrick(const StartedRun& run) {
  RunResult result;
  int status = 0;
  if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  result.out = ReadTestFile(run.capture->Join("stdout"));
  result.err = ReadTestFile(run.capture->Join("stderr"));
  return result;
}

// Runs the binary to its end: StartFennrick, then WaitForFennrick.
inline RunResult RunFennrick(const std::vector<std::string>& args,
                             const std::string& workingDirectory = "",
                             RunAs user = RunAs::kTestUser) {
  return WaitForFennrick(StartFennrick(args, workingDirectory, user));
}

// The banner and the argument log that every run begins with, for the given arguments
// (not counting argument 0, which the log shows as the binary's path). Each argument is shown
// as the log shows every name (ShowBytes).
inline std::string ExpectedPreamble(const std::vector<std::string>& args) {
  std::string text = "Anti-Cheat Fennrick v2.2.1\n\n[Info] Provided command line arguments:\n";
  text += "[Info]     arg[0]: " + ShowBytes(FENNRICK_BINARY) + "\n";
  for (size_t i = 0; i < args.size(); ++i) {
    text += "[Info]     arg[" + std::to_string(i + 1) + "]: " + ShowBytes(args[i]) + "\n";
  }
  return text;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_RUN_FENNRICK_H_
