// Loaded with LD_PRELOAD into a run by the tests of listings without entry types: every entry
// that readdir, readdir64, scandir or scandir64 returns reports DT_UNKNOWN, as on file systems
// whose listings carry no type. glibc's scandir reads its directory through an internal readdir
// that no preloaded library can replace, so scandir is wrapped itself.
//   FENNRICK_UNKNOWN_TYPE_MARKER  a file created the first time a reported type is hidden, so
//                                 that a test can tell that the shim took effect
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int marked;

static void hide_type(unsigned char* type) {
  if (*type == DT_UNKNOWN) return;
  *type = DT_UNKNOWN;
  if (marked) return;
  marked = 1;
  const char* marker = getenv("FENNRICK_UNKNOWN_TYPE_MARKER");
  if (marker == NULL) return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

static void* real_function(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    fprintf(stderr, "unknown_type_shim: no %s\n", name);
    abort();
  }
  return function;
}

struct dirent* readdir(DIR* directory) {
  static struct dirent* (*real)(DIR*);
  if (real == NULL) real = (struct dirent * (*)(DIR*)) real_function("readdir");
  struct dirent* entry = real(directory);
  if (entry != NULL) hide_type(&entry->d_type);
  return entry;
}

struct dirent64* readdir64(DIR* directory) {
  static struct dirent64* (*real)(DIR*);
  if (real == NULL) real = (struct dirent64 * (*)(DIR*)) real_function("readdir64");
  struct dirent64* entry = real(directory);
  if (entry != NULL) hide_type(&entry->d_type);
  return entry;
}

// The filter that a scandir call was given; it sees each entry as the caller would. A run of
// the tool lists one directory at a time.
static int (*user_filter)(const struct dirent*);
static int (*user_filter64)(const struct dirent64*);

static int hiding_filter(const struct dirent* entry) {
  hide_type(&((struct dirent*)entry)->d_type);
  return user_filter(entry);
}

static int hiding_filter64(const struct dirent64* entry) {
  hide_type(&((struct dirent64*)entry)->d_type);
  return user_filter64(entry);
}

typedef int (*compare_function)(const struct dirent**, const struct dirent**);
typedef int (*compare_function64)(const struct dirent64**, const struct dirent64**);

int scandir(const char* path, struct dirent*** entries, int (*filter)(const struct dirent*),
            compare_function compare) {
  static int (*real)(const char*, struct dirent***, int (*)(const struct dirent*),
                     compare_function);
  if (real == NULL) {
    real = (int (*)(const char*, struct dirent***, int (*)(const struct dirent*),
                    compare_function))real_function("scandir");
  }
  user_filter = filter;
  const int count = real(path, entries, filter != NULL ? hiding_filter : NULL, compare);
  for (int i = 0; i < count; ++i) hide_type(&(*entries)[i]->d_type);
  return count;
}

int scandir64(const char* path, struct dirent64*** entries,
              int (*filter)(const struct dirent64*), compare_function64 compare) {
  static int (*real)(const char*, struct dirent64***, int (*)(const struct dirent64*),
                     compare_function64);
  if (real == NULL) {
    real = (int (*)(const char*, struct dirent64***, int (*)(const struct dirent64*),
                    compare_function64))real_function("scandir64");
  }
  user_filter64 = filter;
  const int count = real(path, entries, filter != NULL ? hiding_filter64 : NULL, compare);
  for (int i = 0; i < count; ++i) hide_type(&(*entries)[i]->d_type);
  return count;
}
