// Window support of a build without SDL2: there is no window.
#include "platform/host/live_display.h"

namespace host::live {

std::unique_ptr<Display> OpenWindow(HandOver&, int, int, std::string& error) {
  error = "this build of glinto has no window support";
  return nullptr;
}

}  // namespace host::live
