/*
 * Terminal display that never opens: every call returns null.
 */
#include "platform/host/live_display.h"

namespace host::live {

std::unique_ptr<Display> OpenTerminal(HandOver&) { return nullptr; }

}  // namespace host::live
