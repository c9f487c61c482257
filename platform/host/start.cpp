#include "platform/host/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/host/adapters/load_adapter.h"
#include "platform/host/capture.h"
#include "platform/host/ending.h"
#include "platform/host/events.h"
#include "platform/host/live/live.h"
#include "platform/host/machine.h"
#include "platform/host/write_all.h"

namespace host {

namespace {

// A program started with standard input, output or error closed would
// find its next file under that number, and write the console into it.
void OpenStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

[[noreturn]] void Refuse(const std::string& line) {
  std::fprintf(stderr, "glinto: %s\n", line.c_str());
  std::exit(2);
}

// Under a tight address-space limit even the set-up's small allocations
// can fail, and then so can the allocation of the exception that would
// report it: the failure is caught where it happens instead.
void OutOfMemoryInSetUp() {
  static const char Line[] = "glinto: not enough memory to set up the adapter on this machine\n";
  WriteAll(2, Line, sizeof Line - 1);
  ::_exit(2);
}

}  // namespace

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  std::new_handler before = std::set_new_handler(OutOfMemoryInSetUp);
  ending::Install();
  OpenStandardFiles();
  AdapterImage image;
  std::string error;
  if (!LoadAdapter(std::getenv("GLINTO_ADAPTER"), image, error)) Refuse(error);
  live::Configure();
  if (!TheMachine().Install(image)) {
    // The card cannot be set up on this machine (an address-space limit).
    Refuse("GLINTO_ADAPTER: the adapter's " + std::to_string(Machine::CardMemory(image) >> 10) +
           " KB of video memory cannot be allocated on this machine");
  }
  if (const char* folder = std::getenv("GLINTO_CAPTURE")) SetCaptureFolder(folder);
  // The captures see a wait's screen before the display marks it waiting.
  TheEvents().Add(Captures());
  TheEvents().Add(live::Display());
  TheMachine().TellTo(&TheEvents());
  std::set_new_handler(before);
}

}  // namespace host
