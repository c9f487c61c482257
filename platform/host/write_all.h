// The one way the host writes its console and the terminal view's controls.
#ifndef GLINTO_PLATFORM_HOST_WRITE_ALL_H
#define GLINTO_PLATFORM_HOST_WRITE_ALL_H

#include <cstddef>

namespace host {

// Writes all `length` bytes to `fd`, again when a signal interrupts; stops
// at any other failure, which is not examined. Async-signal-safe.
void WriteAll(int fd, const char* text, size_t length);

}  // namespace host

#endif
