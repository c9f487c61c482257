/*
 * Lists x11 before wayland, reading the environment at each call; a variable set to an empty
 * string counts as unset.
 */
#include "platform/host/live/display_server.h"

#include <cstdlib>

namespace host::live {

std::string DisplayServerDrivers() {
  std::string drivers;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (x && *x) drivers = "x11";
  if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

}  // namespace host::live
