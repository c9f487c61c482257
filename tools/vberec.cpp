// VBEREC: records what the VESA BIOS of this machine answers into the file
// "ADAPTER.VBE" (platform/adapter_recording.h), so that the host build can
// replay the same adapter: the records, the whole OEM string, and whether
// the window routine of mode 112h comes back from its far call. A program over the platform seam
// alone: built for DOS it records the real BIOS (VBEREC.COM), built for the host it records the
// substitute adapter that GLINTO_ADAPTER chooses. Each platform's entry calls RecordAdapter
// (tools/vberec_main.cpp for DOS, platform/host/vberec_main.cpp once the host platform is started).
#include "tools/vberec.h"

#include <stdint.h>

#include "platform/adapter_recording.h"
#include "platform/platform.h"
#include "platform/vbe_records.h"

namespace {

const char FileName[] = "ADAPTER.VBE";
const uint16_t Mode112h = 0x112;
const char CannotWrite[] = "Cannot write ADAPTER.VBE\r\n";

int16_t file = -1;
bool written = true;

// The recording's sink: the open file, which remembers a failed write.
struct File {
  void Put(const void* data, uint16_t length) {
    if (!platform::FileWrite(file, data, length)) written = false;
  }
};

// The BIOS is given more room than the 256 bytes recorded, in case it fills
// more than a VBE 1.x record.
template <typename Record>
struct WithRoom {
  Record Info;
  uint8_t Spare[256];
};
WithRoom<VbeInfoBlock> controller;
WithRoom<ModeInfoBlock> modeInfo;

// 4F01h for `mode` into the cleared record.
uint16_t AskMode(uint16_t mode) {
  modeInfo = WithRoom<ModeInfoBlock>{};
  return platform::VbeModeInfo(mode, modeInfo.Info);
}

uint16_t FarWord(platform::FarPtr p, uint16_t index) {
  uint16_t offset = (uint16_t)(platform::FarOffset(p) + 2 * index);
  uint8_t low = platform::ReadFarByte(platform::FarSegment(p), offset);
  uint8_t high = platform::ReadFarByte(platform::FarSegment(p), (uint16_t)(offset + 1));
  return (uint16_t)(low | (high << 8));
}

// The whole OEM string, its NUL included; zeros where nothing was read.
uint8_t text[recording::OemStringLimit];

// Sets mode 112h where the card offers it, moves its window to 0 once and
// goes back to text mode: whether the routine came back from its far call.
uint16_t ProbeRoutine() {
  if (AskMode(Mode112h) != VbeSuccess) return recording::RoutineNotCalled;
  const ModeInfoBlock& info = modeInfo.Info;
  uint16_t window = 0;
  if (!(info.WinAAttributes & WindowExists)) {
    if (!(info.WinBAttributes & WindowExists)) return recording::RoutineNotCalled;
    window = 1;
  }
  if (info.WinFuncPtr == 0) return recording::RoutineNotCalled;
  if (platform::VbeSetMode(Mode112h) != VbeSuccess) return recording::RoutineNotCalled;
  const bool sound = platform::WindowControl(info.WinFuncPtr, window, 0);
  platform::SetTextMode();
  return sound ? recording::RoutineSound : recording::RoutineUnsound;
}

void Say(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  platform::ConsoleWrite(text, length);
}

[[noreturn]] void Fail() {
  platform::ErrorWrite(CannotWrite, sizeof CannotWrite - 1);
  platform::Exit(1);
}

}  // namespace

int RecordAdapter() {
  file = platform::FileCreate(FileName);
  if (file < 0) Fail();
  File sink;
  recording::Writer<File> out(sink);

  const uint16_t status = platform::VbeControllerInfo(controller.Info);
  out.Controller(status, controller.Info);

  // Without VBE the record holds no pointers to follow.
  const bool supported = VbeFunctionSupported(status);
  const platform::FarPtr list = controller.Info.VideoModePtr;
  bool listsUnlistedMode = false;
  for (uint16_t count = 0; supported && count < recording::MaxRecordedModes; ++count) {
    const uint16_t mode = FarWord(list, count);
    if (mode == EndOfModeList) break;
    if (mode == recording::UnlistedMode) listsUnlistedMode = true;
    out.Mode(mode, AskMode(mode), modeInfo.Info);
  }
  out.EndOfList();

  // The first bytes whatever they hold, then the rest of the string up to
  // its NUL.
  const platform::FarPtr oem = controller.Info.OemStringPtr;
  uint16_t length = 0;
  if (supported && oem != 0) {
    bool ended = false;
    while (length < recording::OemStringBytes || (!ended && length < sizeof text)) {
      text[length] = platform::ReadFarByte(platform::FarSegment(oem),
                                           (uint16_t)(platform::FarOffset(oem) + length));
      if (text[length++] == 0) ended = true;
    }
  }
  out.Oem(text);

  if (supported && !listsUnlistedMode)
    out.Unlisted(AskMode(recording::UnlistedMode), modeInfo.Info);

  const uint16_t tail = length > recording::OemStringBytes
                            ? (uint16_t)(length - recording::OemStringBytes)
                            : (uint16_t)0;
  const uint16_t routine = supported ? ProbeRoutine() : recording::RoutineNotCalled;
  out.Found(routine, text + recording::OemStringBytes, tail);

  if (!platform::FileClose(file) || !written) Fail();
  Say("ADAPTER.VBE written\r\n");
  return 0;
}
