// Preloaded into the program by the ending tests: an mkstemp that, once
// the file is made, sends the program the signal GLINTO_MKSTEMP_SIGNAL
// names (a number), as another process could at that moment. The signal
// is sent, not raised by a fault: it arrives with the si_code of kill.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int mkstemp(char* name) {
  auto real = reinterpret_cast<int (*)(char*)>(dlsym(RTLD_NEXT, "mkstemp"));
  int fd = real(name);
  const char* sig = std::getenv("GLINTO_MKSTEMP_SIGNAL");
  if (fd >= 0 && sig) kill(getpid(), std::atoi(sig));
  return fd;
}
