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
//   6. what the recorder found beyond the records: the word of mode 112h's
//      window routine (RoutineNotCalled, RoutineSound or RoutineUnsound),
//      then the count of the OEM string's bytes beyond the first
//      OemStringBytes, up to and including its NUL (0 when the NUL is among
//      the first ones; at most OemTailLimit, where a string without a NUL is
//      cut), then those bytes. The recorder calls the routine only when 4F01h
//      for 112h succeeds with a window and a routine and 4F02h then sets
//      the mode; text mode comes back after the call. Its first word is
//      never 0112h, so part 5 stays told apart.
// The first recordings end after part 4 or 5 and keep their meaning:
// without part 5 the replay answers for the listed modes only; without part
// 6 it prints the OEM string as far as the first OemStringBytes hold it and
// takes the window routine to be sound. A later part goes after the last
// one, in the same way.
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
// The whole OEM string that a recording holds, its NUL included.
const uint16_t OemStringLimit = 256;
const uint16_t OemTailLimit = OemStringLimit - OemStringBytes;
// The mode recorded after the OEM bytes when the list lacks it.
const uint16_t UnlistedMode = 0x112;

// What the recorder found of mode 112h's window routine (part 6): not
// called; returned to its far call; took one word more from the stack than
// the call pushed (the replay then moves the window by 4F05h).
const uint16_t RoutineNotCalled = 0;
const uint16_t RoutineSound = 1;
const uint16_t RoutineUnsound = 2;

// Bytes of each part.
const uint32_t ControllerBytes = 2 + sizeof(VbeInfoBlock);
const uint32_t EntryBytes = 2 + 2 + sizeof(ModeInfoBlock);  // number, status, record
const uint32_t EndMarkBytes = 2;
// The longest file there can be.
const uint32_t FoundBytes = 2 + 2;  // part 6 without the OEM bytes
const uint32_t MaxRecordingBytes = ControllerBytes + MaxRecordedModes * EntryBytes + EndMarkBytes +
                                   OemStringBytes + EntryBytes + FoundBytes + OemTailLimit;

// Writes a recording to `Sink`, which has `void Put(const void* bytes,
// uint16_t length)` and takes the bytes in order. The caller gives the
// parts in the order of the layout: Controller, one Mode per entry,
// EndOfList, Oem, Unlisted when the list lacks UnlistedMode, and Found.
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
  // `tail` holds the OEM bytes beyond the first OemStringBytes, at most
  // OemTailLimit of them.
  void Found(uint16_t routine, const uint8_t* tail, uint16_t length) {
    Word(routine);
    Word(length);
    if (length != 0) sink_.Put(tail, length);
  }

 private:
  void Word(uint16_t value) {
    const uint8_t bytes[2] = {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8)};
    sink_.Put(bytes, 2);
  }

  Sink& sink_;
};

}  // namespace recording

#endif
