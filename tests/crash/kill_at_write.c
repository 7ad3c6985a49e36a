/* Test-only preload library: kills the process with SIGKILL just before its
 * N-th write to the preference store, as a power cut or a task killer would.
 * Built with the tests, never linked into the game; used as
 *   LD_PRELOAD=libnest_kill_at_write.so NEST_KILL_AT_WRITE=N build/nestling ...
 * NEST_KILL_AT_WRITE=0 only counts; with NEST_KILL_COUNT_FILE set, the count
 * of store writes is written there at exit.
 * A store write is a pwrite to a file whose name contains "prefs.sqlite"
 * (the database, its WAL and its shared-memory index). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long g_target = -1;
static long g_count = 0;

__attribute__((constructor)) static void Init(void) {
  const char* s = getenv("NEST_KILL_AT_WRITE");
  if (s && *s) g_target = atol(s);
}

__attribute__((destructor)) static void Report(void) {
  const char* f = getenv("NEST_KILL_COUNT_FILE");
  if (!f || !*f) return;
  FILE* out = fopen(f, "w");
  if (!out) return;
  fprintf(out, "%ld\n", g_count);
  fclose(out);
}

static int IsStore(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return strstr(path, "prefs.sqlite") != NULL;
}

static void Tick(int fd) {
  if (g_target < 0 || !IsStore(fd)) return;
  if (++g_count == g_target) raise(SIGKILL);
}

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  static PwriteFn real;
  if (!real) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite64");
  Tick(fd);
  return real(fd, buf, n, off);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static PwriteFn real;
  if (!real) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
  Tick(fd);
  return real(fd, buf, n, off);
}
