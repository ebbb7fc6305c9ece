// An LD_PRELOAD library that makes real I/O calls fail, for tests of what
// the record manager and Repoint do when the disk answers with an error.
//
// Only calls on files whose path contains REPOINT_FAULT_PATH are counted;
// while it is unset or empty nothing fails. Of those, the calls named in REPOINT_FAULT_CALLS (a
// comma-separated list of write, pwrite, fsync and fdatasync; all four when
// unset) fail with REPOINT_FAULT_ERRNO (a number; EIO when unset) from the
// REPOINT_FAULT_FROM-th one on (1 when unset), REPOINT_FAULT_TIMES times (0
// or unset: every one from there on). A failed call does nothing. When
// REPOINT_FAULT_COUNT_FILE names a file, the number of calls counted is
// written to it at exit, so that a run without faults can say which call is
// the last.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long counted_calls;
static long failed_calls;

static const char* Setting(const char* name, const char* otherwise) {
  const char* value = getenv(name);
  return value != NULL && value[0] != '\0' ? value : otherwise;
}

static int Named(const char* call) {
  const char* calls = Setting("REPOINT_FAULT_CALLS", "write,pwrite,fsync,fdatasync");
  const size_t length = strlen(call);
  for (const char* at = calls; (at = strstr(at, call)) != NULL; at += length) {
    const int starts = at == calls || at[-1] == ',';
    const int ends = at[length] == '\0' || at[length] == ',';
    if (starts && ends) return 1;
  }
  return 0;
}

static int OnWatchedFile(int fd) {
  const char* watched = Setting("REPOINT_FAULT_PATH", "");
  if (watched[0] == '\0') return 0;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t size = readlink(link, path, sizeof path - 1);
  if (size <= 0) return 0;
  path[size] = '\0';
  return strstr(path, watched) != NULL;
}

// True when this call is to fail; errno is then set.
static int Fails(const char* call, int fd) {
  if (!Named(call) || !OnWatchedFile(fd)) return 0;
  const long from = atol(Setting("REPOINT_FAULT_FROM", "1"));
  const long times = atol(Setting("REPOINT_FAULT_TIMES", "0"));
  if (++counted_calls < from || (times > 0 && failed_calls >= times)) return 0;
  ++failed_calls;
  errno = atoi(Setting("REPOINT_FAULT_ERRNO", "5"));
  return 1;
}

__attribute__((destructor)) static void WriteCount(void) {
  const char* name = Setting("REPOINT_FAULT_COUNT_FILE", "");
  if (name[0] == '\0') return;
  FILE* out = fopen(name, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", counted_calls);
  fclose(out);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buffer, size_t count) {
  if (Fails("write", fd)) return -1;
  return NEXT(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (Fails("pwrite", fd)) return -1;
  return NEXT(pwrite)(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  if (Fails("pwrite", fd)) return -1;
  return NEXT(pwrite64)(fd, buffer, count, offset);
}

int fsync(int fd) {
  if (Fails("fsync", fd)) return -1;
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  if (Fails("fdatasync", fd)) return -1;
  return NEXT(fdatasync)(fd);
}
