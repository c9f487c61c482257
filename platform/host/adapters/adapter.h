// The substitute VESA adapter of the host build: what it answers to the
// three VBE calls, as one plain image that a built-in profile or a recorded
// adapter file fills.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_ADAPTER_H

#include <cstdint>
#include <vector>

#include "platform/adapter_recording.h"
#include "platform/vbe_records.h"

namespace host {

struct AdapterMode {
  uint16_t Number = 0;
  uint16_t InfoStatus = VbeSuccess;  // answer of 4F01h for this mode
  ModeInfoBlock Info = {};
};

struct AdapterImage {
  uint16_t InfoStatus = VbeSuccess;  // answer of 4F00h
  VbeInfoBlock Info = {};
  std::vector<AdapterMode> Modes;               // the mode list in order, without FFFFh
  uint8_t Oem[recording::OemStringBytes] = {};  // the bytes found at OemStringPtr
  // Modes that the card answers for without listing them (from a
  // recording: 112h, when the list lacks it).
  std::vector<AdapterMode> Unlisted;
  // Answer of 4F02h for a mode of the list whose information call succeeds
  // and whose attributes say supported; any other mode gets 014Fh.
  uint16_t SetModeStatus = VbeSuccess;
  // What the recorder found beyond the records (part 6 of a recording);
  // false for a recording of the first layouts, which has none.
  bool Found = false;
  // Mode 112h's window routine as the recorder found it: RoutineUnsound
  // makes the card's routine take one word too many from the stack, so that
  // the window moves by 4F05h.
  uint16_t Routine = recording::RoutineNotCalled;
  // The OEM string's bytes beyond Oem, up to and including its NUL.
  uint16_t OemTailBytes = 0;
  uint8_t OemTail[recording::OemTailLimit] = {};
};

}  // namespace host

#endif
