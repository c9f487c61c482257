// Window support of a build without SDL2: there is no window.
#include "platform/host/live/view.h"

namespace host::live {

std::unique_ptr<View> OpenWindow(HandOver&, int, int, OpenFailure& failure) {
  failure.Text = "this build of glinto has no window support";
  return nullptr;
}

}  // namespace host::live
