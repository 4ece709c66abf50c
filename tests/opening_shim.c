// Loaded with LD_PRELOAD into a fennrick run by the tests of how files are opened: records every
// open and can make chosen opens behave as under a lease that is never let go.
//   FENNRICK_SHIM_OPEN_LOG         a file that receives one line per open call: 'N' (O_NONBLOCK
//                                  given) or 'B' (not given), a space, the path as passed, '\n'
//   FENNRICK_SHIM_EAGAIN           a base name: every open of a path with it fails with EAGAIN
//   FENNRICK_SHIM_FIFO_AFTER_EAGAIN  a base name: the first open of such a path fails with
//                                  EAGAIN; before any later one, a FIFO is renamed over the path
//   FENNRICK_SHIM_LEASE_BREAK_TIME a file opened in place of /proc/sys/fs/lease-break-time
//   FENNRICK_SHIM_RENAME_OVER      a base name: before an open of such a path, a copy of the file
//                                  is renamed over it, so that another file stands there ...
//   FENNRICK_SHIM_RENAME_OVER_OPENS ... before each of its first this many opens (default all)
// A variable that is not set leaves its part alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*OpenAtFunction)(int, const char*, int, ...);

static OpenAtFunction real_openat(void) {
  static OpenAtFunction real;
  if (real == NULL) {
    real = (OpenAtFunction)dlsym(RTLD_NEXT, "openat");
    if (real == NULL) {
      fprintf(stderr, "opening_shim: no openat\n");
      abort();
    }
  }
  return real;
}

// True when the base name of `path` is the value of `variable`.
static int has_chosen_name(const char* path, const char* variable) {
  const char* name = getenv(variable);
  if (name == NULL || *name == '\0') return 0;
  const char* slash = strrchr(path, '/');
  return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

static void log_open(const char* path, int flags) {
  const char* log = getenv("FENNRICK_SHIM_OPEN_LOG");
  if (log == NULL || *log == '\0') return;
  const int saved = errno;
  const int fd = real_openat()(AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char line[4200];
    const int length =
        snprintf(line, sizeof line, "%c %s\n", (flags & O_NONBLOCK) ? 'N' : 'B', path);
    if (length > 0 && (size_t)length < sizeof line) {
      const ssize_t written = write(fd, line, (size_t)length);
      (void)written;
    }
    close(fd);
  }
  errno = saved;
}

// Puts a FIFO where `path` stands, by rename, so that the swap is atomic.
static void swap_in_fifo(const char* path) {
  char fifo[4200];
  if (snprintf(fifo, sizeof fifo, "%s.shim-fifo", path) >= (int)sizeof fifo) return;
  if (mkfifo(fifo, 0600) == 0 && rename(fifo, path) != 0) unlink(fifo);
}

// Renames a copy of the file at `path` over it: the same contents under another inode.
static void rename_copy_over(const char* path) {
  char copy[4200];
  char contents[65536];
  if (snprintf(copy, sizeof copy, "%s.shim-copy", path) >= (int)sizeof copy) return;
  const int from = real_openat()(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (from < 0) return;
  const ssize_t length = read(from, contents, sizeof contents);
  close(from);
  const int to = real_openat()(AT_FDCWD, copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (to < 0) return;
  const int written = length >= 0 && write(to, contents, (size_t)length) == length;
  close(to);
  if (!written || rename(copy, path) != 0) unlink(copy);
}

static int shimmed_open(int directory, const char* path, int flags, mode_t mode) {
  log_open(path, flags);
  if (has_chosen_name(path, "FENNRICK_SHIM_RENAME_OVER")) {
    static int renamed;
    const char* limit = getenv("FENNRICK_SHIM_RENAME_OVER_OPENS");
    if (limit == NULL || renamed < atoi(limit)) {
      ++renamed;
      rename_copy_over(path);
    }
  }
  if (has_chosen_name(path, "FENNRICK_SHIM_EAGAIN")) {
    errno = EAGAIN;
    return -1;
  }
  if (has_chosen_name(path, "FENNRICK_SHIM_FIFO_AFTER_EAGAIN")) {
    static int opens;
    if (opens++ == 0) {
      errno = EAGAIN;
      return -1;
    }
    if (opens == 2) swap_in_fifo(path);
  }
  const char* leaseBreakTime = getenv("FENNRICK_SHIM_LEASE_BREAK_TIME");
  if (leaseBreakTime != NULL && *leaseBreakTime != '\0' &&
      strcmp(path, "/proc/sys/fs/lease-break-time") == 0) {
    path = leaseBreakTime;
  }
  return real_openat()(directory, path, flags, mode);
}

// The mode argument is there only when the flags create a file.
static mode_t mode_argument(int flags, va_list arguments) {
  const int creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? (mode_t)va_arg(arguments, unsigned int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return shimmed_open(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return shimmed_open(AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return shimmed_open(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return shimmed_open(directory, path, flags, mode);
}
