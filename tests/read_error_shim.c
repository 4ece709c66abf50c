// Loaded with LD_PRELOAD into a fennrick run by the hashing tests: every read of a file whose
// base name is FENNRICK_SHIM_FAIL_READ fails with EIO, as on a failing disk or a network file
// system that lost its server, while every other read goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// True when descriptor `fd` is open on a file whose base name is `name`.
static int names_file(int fd, const char* name) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return 0;
  target[length] = '\0';
  const char* slash = strrchr(target, '/');
  return slash != NULL && strcmp(slash + 1, name) == 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) {
    real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (real == NULL) {
      fprintf(stderr, "read_error_shim: no read\n");
      abort();
    }
  }
  const char* name = getenv("FENNRICK_SHIM_FAIL_READ");
  if (name != NULL && *name != '\0' && names_file(fd, name)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}
