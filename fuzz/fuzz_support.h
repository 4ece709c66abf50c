// What every fuzz target shares: silencing the tool's standard output, and a check that stops
// the run with a report when a property of the code under test does not hold.
#ifndef FENNRICK_FUZZ_FUZZ_SUPPORT_H_
#define FENNRICK_FUZZ_FUZZ_SUPPORT_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace fennrick::fuzz {

// Sends the process's standard output to /dev/null for the rest of the run. The logger shows
// level 0 and level-1 errors whatever the verbosity, and usage texts bypass it, so the only
// quiet setting is to drop the stream itself. libFuzzer and the sanitizers report on standard
// error, which stays open. The writes themselves still run, so a bad length or an unterminated
// text in them is still caught by the sanitizers.
inline void QuietStandardOutput() {
  std::cout.flush();
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
}

// Reports a broken property on standard error and aborts, which libFuzzer records as a crash
// with its reproducer.
[[noreturn]] inline void PropertyFailed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::abort();
}

}  // namespace fennrick::fuzz

#define FENNRICK_FUZZ_CHECK(condition)                                                  \
  do {                                                                                  \
    if (!(condition)) ::fennrick::fuzz::PropertyFailed(__FILE__, __LINE__, #condition); \
  } while (false)

#endif  // FENNRICK_FUZZ_FUZZ_SUPPORT_H_
