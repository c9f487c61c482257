// The host's console: standard input and output of the program, and how
// tests take their place.
#ifndef GLINTO_PLATFORM_HOST_CONSOLE_H
#define GLINTO_PLATFORM_HOST_CONSOLE_H

#include <cstddef>
#include <string>

namespace host {

// Console input and output of the host, redirectable for tests.
void SetInputForTest(const std::string& text);
void CaptureOutputForTest(std::string* out);

// Writes all `length` bytes to `fd`, again when a signal interrupts; stops
// at any other failure, which is not examined. Async-signal-safe.
void WriteAll(int fd, const char* text, size_t length);

}  // namespace host

#endif
