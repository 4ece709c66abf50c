// Runs test code as the unprivileged user "nobody" when the tests run as root (as they do in CI),
// so that file permissions stop it as they stop a studio's build user; as any other user the
// code runs as that user, who is unprivileged already.
#ifndef FENNRICK_TESTS_UNPRIVILEGED_USER_H_
#define FENNRICK_TESTS_UNPRIVILEGED_USER_H_

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>

namespace fennrick::testing {

// The user and group ids of "nobody" on Debian.
inline constexpr uid_t kUnprivilegedUserId = 65534;
inline constexpr gid_t kUnprivilegedGroupId = 65534;

inline bool RunningAsRoot() { return geteuid() == 0; }

// Runs `body` in a child process that first drops to nobody (its supplementary groups cleared)
// when the test runs as root. The child's assertions cannot reach the test, so `body` reports:
// it returns an empty text when every check held, else a description of what failed. The result
// is that text, or a description of why the child could not run or report.
inline std::string RunAsUnprivilegedUser(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(channel[0]);
    if (RunningAsRoot() && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGroupId) != 0 ||
                            setuid(kUnprivilegedUserId) != 0)) {
      _exit(2);
    }
    const std::string failure = body();
    const ssize_t written = write(channel[1], failure.data(), failure.size());
    _exit(written == static_cast<ssize_t>(failure.size()) ? 0 : 3);
  }
  close(channel[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    failure.append(buffer, static_cast<size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the child did not exit";
  if (WEXITSTATUS(status) == 2) return "could not drop to the unprivileged user";
  if (WEXITSTATUS(status) != 0) return "the child could not report";
  return failure;
}

// Hands `path` and everything below it to nobody when the test runs as root, so that a run as
// that user can write there; does nothing otherwise. False when a change failed.
inline bool GiveToUnprivilegedUser(const std::string& path) {
  if (!RunningAsRoot()) return true;
  if (lchown(path.c_str(), kUnprivilegedUserId, kUnprivilegedGroupId) != 0) return false;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (lchown(it->path().c_str(), kUnprivilegedUserId, kUnprivilegedGroupId) != 0) return false;
  }
  return !error;
}

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_UNPRIVILEGED_USER_H_
