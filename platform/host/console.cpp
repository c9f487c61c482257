// Console of the host platform.
#include "platform/host/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/events.h"
#include "platform/host/write_all.h"
#include "platform/line_end.h"

namespace host {

namespace {

std::string* capturedOutput = nullptr;
bool inputFromTest = false;
std::string testInput;
size_t testInputAt = 0;

bool inputEnded = false;

int waitCount = 0;
LineEnds lineEnds;

// SetWaitHints: empty when no wait tells its hint.
std::vector<std::string> waitHints;

void TellHint(int number) {
  if (number > (int)waitHints.size() || inputEnded || inputFromTest || capturedOutput) return;
  const std::string line = "glinto: press ENTER to " + waitHints[(size_t)number - 1] + "\n";
  WriteAll(2, line.data(), line.size());
}

// What a wait meets next, besides a byte of standard input.
const int InputEnd = -1;     // standard input is at its end
const int WindowEnter = -2;  // ENTER was pressed in the live window

// Next byte of standard input, the end of it, or an ENTER of the window.
// Standard input is read one byte at a time and only while a wait is in
// progress: nothing after the line's end is taken from whoever reads it
// next, and a line that the window's ENTER interrupted goes on where it
// was, so that its own end ends a later wait.
int NextInput() {
  if (inputFromTest) {
    return testInputAt < testInput.size() ? (unsigned char)testInput[testInputAt++] : InputEnd;
  }
  if (inputEnded) return InputEnd;
  if (TheEvents().AwaitInput() == Input::WindowEnter) return WindowEnter;
  unsigned char byte;
  ssize_t n;
  do {
    n = ::read(0, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    inputEnded = true;
    return InputEnd;
  }
  return byte;
}

}  // namespace

void WriteConsole(const char* text, size_t length) {
  if (capturedOutput) {
    capturedOutput->append(text, length);
    return;
  }
  WriteAll(1, text, length);
}

void WriteError(const char* text, size_t length) { WriteAll(2, text, length); }

void WaitForEnter() {
  ++waitCount;
  TheEvents().WaitBegins(waitCount);
  TellHint(waitCount);
  // An ENTER of the window ends the wait wherever the line is.
  lineEnds.Begin();
  for (int c = NextInput(); c != InputEnd; c = NextInput()) {
    if (c == WindowEnter) {
      lineEnds.Interrupted();
      break;
    }
    if (lineEnds.Ends((char)c)) break;
  }
  TheEvents().WaitEnds();
}

void SetWaitHints(const std::vector<std::string>& hints) {
  // The prompt on a terminal is seen; input from elsewhere is not typed.
  if (::isatty(0) && !::isatty(1)) {
    waitHints = hints;
  } else {
    waitHints.clear();
  }
}

void SetInputForTest(const std::string& text) {
  inputFromTest = true;
  testInput = text;
  testInputAt = 0;
  lineEnds.Reset();
}

void CaptureOutputForTest(std::string* out) { capturedOutput = out; }

bool OutputCaptured() { return capturedOutput != nullptr; }

}  // namespace host
