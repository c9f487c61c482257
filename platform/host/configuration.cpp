/*
 * Turns the environment's settings into an installed adapter and a capture folder, on the first
 * call only.
 */
#include "platform/host/configuration.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/adapters/load_adapter.h"
#include "platform/host/capture.h"
#include "platform/host/live/live.h"
#include "platform/host/machine.h"

namespace host {

void Configure() {
  static bool configured = false;
  if (configured) return;
  // Set before the work, so a nested call returns at once.
  configured = true;
  AdapterImage image;
  std::string error;
  if (!LoadAdapter(std::getenv("GLINTO_ADAPTER"), image, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  live::Configure();
  TheMachine().Install(image);
  // When unset, the folder stays empty and no captures are taken.
  if (const char* folder = std::getenv("GLINTO_CAPTURE")) SetCaptureFolder(folder);
}

}  // namespace host
