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

// Standard input, read in blocks; what follows a line stays for the next.
char inputBuffer[4096];
size_t inputStart = 0, inputEnd = 0;
bool inputEnded = false;

int waitCount = 0;
// The last wait ended at a CR: an LF right after it belongs to that line end.
bool lineEndedWithCr = false;

// Next byte of standard input, or -1 at its end.
int NextInputByte() {
  if (inputFromTest) {
    return testInputAt < testInput.size() ? (unsigned char)testInput[testInputAt++] : -1;
  }
  if (inputStart == inputEnd) {
    if (inputEnded) return -1;
    live::AwaitInput();
    ssize_t n;
    do {
      n = ::read(0, inputBuffer, sizeof inputBuffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      inputEnded = true;
      return -1;
    }
    inputStart = 0;
    inputEnd = (size_t)n;
  }
  return (unsigned char)inputBuffer[inputStart++];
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
  // pair is passed over at the start of the next wait.
  bool skipLf = host::lineEndedWithCr;
  host::lineEndedWithCr = false;
  for (int c = host::NextInputByte(); c != -1; c = host::NextInputByte()) {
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
