// Preloaded into the program by the save tests: another file takes the
// name just before the program opens an existing file to write it over, as
// a second program could between the look at the file and the write.
// GLINTO_SWAP_IN names the file that is renamed over the one opened with
// O_WRONLY and without O_CREAT; every other open is the real one.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const char* swapIn = getenv("GLINTO_SWAP_IN");
  if (swapIn && (flags & O_ACCMODE) == O_WRONLY && !(flags & O_CREAT)) rename(swapIn, path);
  auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}
