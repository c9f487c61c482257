// The recorded adapter file: what a card's VESA BIOS answered, as VBEREC
// records it and the host build replays it. This is the one description of
// the format, with its one writer; the reader is ParseRecordedAdapter
// (platform/host/adapters/recorded_adapter.cpp). Freestanding.
//
// Layout, all words little-endian:
//   1. the controller: the status word of 4F00h, then the VbeInfoBlock
//      (256 bytes) as the call left it;
//   2. the mode list, entry by entry in the order of the card's list: the
//      mode number, then the status word of 4F01h for that mode and the
//      ModeInfoBlock (256 bytes) as the call left it;
//   3. the end mark FFFFh (EndOfModeList), also when the card's list is
//      empty, has no end mark or there is no VBE;
//   4. the OEM bytes: the OemStringBytes bytes found at OemStringPtr, zeros
//      when the pointer is nil or there is no VBE;
//   5. only when the card has VBE and its list lacks mode 112h
//      (UnlistedMode): the entry of that mode, as in part 2. The program
//      asks for 112h whatever the list says, and a card may answer for a
//      mode that it does not list.
// The first recordings end after part 4 and keep their meaning: without
// part 5 the replay answers for the listed modes only. A later part goes
// after the last one, in the same way.
//
// The mode list holds at most MaxRecordedModes entries. A card's list sits
// in its ROM or in the information block and holds a few dozen modes; the
// cap is far above that, yet keeps the list within 2 KB of the simulated
// memory and a file under 270 KB, and stops a file of garbage from being
// taken as a list of thousands of modes. A list without its end mark is
// recorded up to the cap.
#ifndef GLINTO_PLATFORM_ADAPTER_RECORDING_H
#define GLINTO_PLATFORM_ADAPTER_RECORDING_H

#include <stdint.h>

#include "platform/vbe_records.h"

namespace recording {

const uint16_t MaxRecordedModes = 1024;
const uint16_t OemStringBytes = 64;
// The mode recorded after the OEM bytes when the list lacks it.
const uint16_t UnlistedMode = 0x112;

// Bytes of each part.
const uint32_t ControllerBytes = 2 + sizeof(VbeInfoBlock);
const uint32_t EntryBytes = 2 + 2 + sizeof(ModeInfoBlock);  // number, status, record
const uint32_t EndMarkBytes = 2;
// The longest file there can be.
const uint32_t MaxRecordingBytes =
    ControllerBytes + MaxRecordedModes * EntryBytes + EndMarkBytes + OemStringBytes + EntryBytes;

// Writes a recording to `Sink`, which has `void Put(const void* bytes,
// uint16_t length)` and takes the bytes in order. The caller gives the
// parts in the order of the layout: Controller, one Mode per entry,
// EndOfList, Oem, and Unlisted when the list lacks UnlistedMode.
template <typename Sink>
class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  void Controller(uint16_t status, const VbeInfoBlock& info) {
    Word(status);
    sink_.Put(&info, sizeof info);
  }
  void Mode(uint16_t number, uint16_t status, const ModeInfoBlock& info) {
    Word(number);
    Word(status);
    sink_.Put(&info, sizeof info);
  }
  void EndOfList() { Word(EndOfModeList); }
  void Oem(const uint8_t* bytes) { sink_.Put(bytes, OemStringBytes); }
  void Unlisted(uint16_t status, const ModeInfoBlock& info) { Mode(UnlistedMode, status, info); }

 private:
  void Word(uint16_t value) {
    const uint8_t bytes[2] = {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8)};
    sink_.Put(bytes, 2);
  }

  Sink& sink_;
};

}  // namespace recording

#endif
