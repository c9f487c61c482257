// Console and program end of the host platform.
#include "platform/host/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/host/capture.h"
#include "platform/host/configuration.h"
#include "platform/host/live/live.h"
#include "platform/platform.h"

namespace host {

namespace {

std::string* capturedOutput = nullptr;
bool inputFromTest = false;
std::string testInput;
size_t testInputAt = 0;

bool inputEnded = false;

int waitCount = 0;
// The last wait ended at a CR: an LF right after it belongs to that line end.
bool lineEndedWithCr = false;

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
  if (live::AwaitInput() == live::Input::WindowEnter) return WindowEnter;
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

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console errors are not examined
    text += n;
    length -= (size_t)n;
  }
}

void SetInputForTest(const std::string& text) {
  inputFromTest = true;
  testInput = text;
  testInputAt = 0;
  lineEndedWithCr = false;
}

void CaptureOutputForTest(std::string* out) {
  capturedOutput = out;
  live::SetEnabled(out == nullptr);
}

}  // namespace host

namespace platform {

void ConsoleWrite(const char* text, uint16_t length) {
  host::Configure();
  if (host::capturedOutput) {
    host::capturedOutput->append(text, length);
    return;
  }
  host::WriteAll(1, text, length);
}

void ErrorWrite(const char* text, uint16_t length) { host::WriteAll(2, text, length); }

void WaitForEnter() {
  host::Configure();
  ++host::waitCount;
  host::CaptureAtWait(host::waitCount);
  host::live::WaitBegins(host::waitCount);
  // A line ends at LF or at CR, as on DOS, whose console gives the CR of
  // ENTER alone. Nothing past the line end is waited for: the LF of a CR LF
  // pair is passed over at the start of the next wait. An ENTER of the
  // window ends the wait wherever the line is, and leaves that pairing as
  // it was.
  bool skipLf = host::lineEndedWithCr;
  host::lineEndedWithCr = false;
  for (int c = host::NextInput(); c != host::InputEnd; c = host::NextInput()) {
    if (c == host::WindowEnter) {
      host::lineEndedWithCr = skipLf;
      break;
    }
    if (c == '\n' && skipLf) {
      skipLf = false;
      continue;
    }
    skipLf = false;
    if (c == '\r') {
      host::lineEndedWithCr = true;
      break;
    }
    if (c == '\n') break;
  }
  host::live::WaitEnds();
}

void Exit(uint8_t code) { std::exit(code); }

}  // namespace platform
