// Loaded with LD_PRELOAD into a fennrick run by the end-to-end tests: makes chosen system calls
// fail with a chosen errno, as a file system or kernel that refuses them would.
//   FENNRICK_SHIM_FAIL_LINKAT        errno of every linkat (both the /proc and the descriptor form)
//   FENNRICK_SHIM_FAIL_FLOCK         errno of every flock
//   FENNRICK_SHIM_FAIL_FOLDER_FSYNC  errno of one fsync of a directory ...
//   FENNRICK_SHIM_FOLDER_FSYNC_CALL  ... the one counted from 1 among them (default 1)
// A variable that is not set leaves its call alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static void* real_function(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    fprintf(stderr, "failing_call_shim: no %s\n", name);
    abort();
  }
  return function;
}

// The errno named by the variable, or 0 when it is not set.
static int chosen_error(const char* variable) {
  const char* value = getenv(variable);
  return value != NULL ? atoi(value) : 0;
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (real == NULL) {
    real = (int (*)(int, const char*, int, const char*, int))real_function("linkat");
  }
  const int error = chosen_error("FENNRICK_SHIM_FAIL_LINKAT");
  if (error != 0) {
    errno = error;
    return -1;
  }
  return real(fromDirectory, from, toDirectory, to, flags);
}

int flock(int fd, int operation) {
  static int (*real)(int, int);
  if (real == NULL) real = (int (*)(int, int))real_function("flock");
  const int error = chosen_error("FENNRICK_SHIM_FAIL_FLOCK");
  if (error != 0) {
    errno = error;
    return -1;
  }
  return real(fd, operation);
}

int fsync(int fd) {
  static int (*real)(int);
  static int folderCalls;
  if (real == NULL) real = (int (*)(int))real_function("fsync");
  const int error = chosen_error("FENNRICK_SHIM_FAIL_FOLDER_FSYNC");
  struct stat status;
  if (error != 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    const char* call = getenv("FENNRICK_SHIM_FOLDER_FSYNC_CALL");
    if (++folderCalls == (call != NULL ? atoi(call) : 1)) {
      errno = error;
      return -1;
    }
  }
  return real(fd);
}
