// Whether a display server answers, as the environment tells it.
#ifndef GLINTO_PLATFORM_HOST_LIVE_DISPLAY_SERVER_H
#define GLINTO_PLATFORM_HOST_LIVE_DISPLAY_SERVER_H

#include <string>

namespace host::live {

// The video drivers of the display servers named by DISPLAY ("x11") and
// WAYLAND_DISPLAY ("wayland"), comma-separated; empty when neither is set.
std::string DisplayServerDrivers();

}  // namespace host::live

#endif
