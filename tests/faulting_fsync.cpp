// Preloaded into the program by the ending tests: an fsync that really
// faults, as a bug of the program's own would, so that the fault arrives
// with the si_code of a fault (a signal sent by strace or kill cannot).
// GLINTO_FSYNC_FAULT names it (SEGV, BUS, ABRT or FPE); it strikes at the
// fsync of a regular file (the picture's, after its last byte and before
// the rename). Any other fsync, or one whose fault did not happen, is the
// real one: the test then sees a whole run and fails.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void Fault(const char* fault) {
  if (std::strcmp(fault, "SEGV") == 0) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (std::strcmp(fault, "BUS") == 0) {
    // A page mapped from a file of no length: touching it is past the end.
    int empty = memfd_create("glinto-empty", MFD_CLOEXEC);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, empty, 0);
    if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
  } else if (std::strcmp(fault, "ABRT") == 0) {
    std::abort();
  } else if (std::strcmp(fault, "FPE") == 0) {
    volatile int zero = 0, one = 1;
    one = one / zero;
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  const char* fault = std::getenv("GLINTO_FSYNC_FAULT");
  struct stat st;
  if (fault && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Fault(fault);
  auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
