// The host's console: standard input and output of the program, and how
// tests take their place.
#ifndef GLINTO_PLATFORM_HOST_CONSOLE_H
#define GLINTO_PLATFORM_HOST_CONSOLE_H

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// Bytes to standard output (or to the test's capture), to standard error.
void WriteConsole(const char* text, size_t length);
void WriteError(const char* text, size_t length);

// Reads standard input up to the end of one line (platform/line_end.h), or
// until the live window's ENTER; returns at once at the end of input. The
// events (events.h) are told when it begins and ends.
void WaitForEnter();

// What each wait's ENTER does, from the first wait on: when standard input
// is a terminal and standard output is not (where the prompt went), wait N
// begins with "glinto: press ENTER to " and the Nth hint on standard error,
// so that a redirected run does not wait blind. Not once standard input
// has ended, nor for a test's input or output. Set by the program's entry.
void SetWaitHints(const std::vector<std::string>& hints);

// Console input and output of the host, redirectable for tests.
void SetInputForTest(const std::string& text);
void CaptureOutputForTest(std::string* out);
// Tests that capture the console in-process have no live display, so that
// they never open a window.
bool OutputCaptured();

}  // namespace host

#endif
