// Loaded with LD_PRELOAD into a fennrick run by the interrupted-write tests: holds one chosen
// call of fsync/fdatasync (or of rename) for a while before making the real call, so that a test
// can send a signal while the tool is inside that step of writing a file.
//   FENNRICK_SHIM_HOLD     "fsync" (fsync and fdatasync together) or "rename": the calls counted
//   FENNRICK_SHIM_CALL     which of the counted calls is held, from 1 (default 1)
//   FENNRICK_SHIM_MARKER   a file created when the held call begins to wait
//   FENNRICK_SHIM_HOLD_MS  how long the held call waits (default 2000)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int counted_calls;

static void hold_if_chosen(const char* kind) {
  const char* hold = getenv("FENNRICK_SHIM_HOLD");
  if (hold == NULL || strcmp(hold, kind) != 0) return;
  const char* call = getenv("FENNRICK_SHIM_CALL");
  if (++counted_calls != (call != NULL ? atoi(call) : 1)) return;

  const char* marker = getenv("FENNRICK_SHIM_MARKER");
  if (marker != NULL) {
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  const char* milliseconds = getenv("FENNRICK_SHIM_HOLD_MS");
  const long total = milliseconds != NULL ? atol(milliseconds) : 2000;
  struct timespec left = {total / 1000, (total % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static void* real_function(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    fprintf(stderr, "slow_fsync_shim: no %s\n", name);
    abort();
  }
  return function;
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))real_function("fsync");
  hold_if_chosen("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))real_function("fdatasync");
  hold_if_chosen("fsync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))real_function("rename");
  hold_if_chosen("rename");
  return real(from, to);
}
