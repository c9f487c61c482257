// The platform seam of the host build: each service of the real-mode PC
// delegated to the simulated machine (machine.h), the console (console.h)
// and the file service (files.h). The start (start.h) comes first; the live
// display and the captures follow the run through the events those services
// tell (events.h).
#include <cstdlib>

#include "platform/host/console.h"
#include "platform/host/files.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace platform {

uint16_t VbeControllerInfo(VbeInfoBlock& record) {
  return host::TheMachine().ControllerInfo(record);
}

uint16_t VbeModeInfo(uint16_t mode, ModeInfoBlock& record) {
  return host::TheMachine().ModeInfo(mode, record);
}

uint16_t VbeSetMode(uint16_t mode) { return host::TheMachine().SetMode(mode); }

bool WindowControl(FarPtr func, uint16_t window, uint16_t position) {
  return host::TheMachine().WindowControl(func, window, position);
}

void WindowWrite(uint16_t segment, uint16_t offset, uint8_t value) {
  host::TheMachine().Write(segment, offset, value);
}

uint8_t WindowRead(uint16_t segment, uint16_t offset) {
  return host::TheMachine().Read(segment, offset);
}

void WindowWriteBlock(uint16_t segment, uint16_t offset, const uint8_t* data, uint16_t length) {
  host::TheMachine().WriteBlock(segment, offset, data, length);
}

void WindowReadBlock(uint16_t segment, uint16_t offset, uint8_t* data, uint16_t length) {
  host::TheMachine().ReadBlock(segment, offset, data, length);
}

void WindowFillBlock(uint16_t segment, uint16_t offset, uint8_t value, uint16_t length) {
  host::TheMachine().FillBlock(segment, offset, value, length);
}

void WindowFill(uint16_t segment, uint8_t value) { host::TheMachine().Fill(segment, value); }

void SetTextMode() { host::TheMachine().SetTextMode(); }

uint8_t ReadFarByte(uint16_t segment, uint16_t offset) {
  return host::TheMachine().Read(segment, offset);
}

void ConsoleWrite(const char* text, uint16_t length) { host::WriteConsole(text, length); }

void ErrorWrite(const char* text, uint16_t length) { host::WriteError(text, length); }

void WaitForEnter() { host::WaitForEnter(); }

int16_t FileCreate(const char* name) { return host::CreateFile(name); }

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  return host::WriteFile(handle, data, length);
}

bool FileClose(int16_t handle) { return host::CloseFile(handle); }

// The live display is served from the window calls and file writes.
void Checkpoint() {}

bool HasCoprocessor() { return host::TheMachine().HasCoprocessor(); }

void Exit(uint8_t code) { std::exit(code); }

}  // namespace platform
