#include "platform/standard_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace fennrick {

namespace {

bool gStandardOutputLost = false;

// Waits until descriptor 1, set non-blocking by whoever shares it, takes data again. False when
// it cannot be waited for.
bool WaitUntilWritable() {
  for (;;) {
    pollfd descriptor{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&descriptor, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void OccupyStandardDescriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: the lower ones are open by now.
    const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) close(opened);
    if (descriptor == STDOUT_FILENO) gStandardOutputLost = true;
  }
}

void CheckStandardOutput() {
  // With the streams synchronised, std::cout writes through stdout; either may hold the error.
  if (std::cout.good() && ferror(stdout) == 0) return;
  gStandardOutputLost = true;
  std::cout.clear();
  clearerr(stdout);
}

bool StandardOutputWasLost() { return gStandardOutputLost; }

void WriteStandardOutputDirectly(const char* data, size_t length) {
  std::cout.flush();
  CheckStandardOutput();
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable()) continue;
    // A failure, or a write that took nothing and would only be repeated.
    gStandardOutputLost = true;
    return;
  }
}

}  // namespace fennrick
