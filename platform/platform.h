// The one seam between the program and the machine it runs on.
//
// Every operation here is one service of a real-mode PC: the VESA BIOS
// through interrupt 10h, the adapter's window routine, the window memory,
// real-mode memory behind far pointers, the DOS console and file service,
// and the co-processor check. The host build supplies them with a
// substitute adapter; the DOS build calls the real BIOS and DOS.
// Everything here is freestanding: no host types cross this line.
#ifndef GLINTO_PLATFORM_PLATFORM_H
#define GLINTO_PLATFORM_PLATFORM_H

#include <stdint.h>

#include "platform/vbe_records.h"

namespace platform {

// A real-mode far pointer as the BIOS stores it: offset in the low word,
// segment in the high word.
typedef uint32_t FarPtr;

inline uint16_t FarOffset(FarPtr p) { return (uint16_t)(p & 0xFFFFu); }
inline uint16_t FarSegment(FarPtr p) { return (uint16_t)(p >> 16); }

// VBE function 4F00h: fills the controller information record.
// Returns the status word from AX.
uint16_t VbeControllerInfo(VbeInfoBlock& record);

// VBE function 4F01h: fills the mode information record of `mode`.
uint16_t VbeModeInfo(uint16_t mode, ModeInfoBlock& record);

// VBE function 4F02h: sets `mode` exactly as given (no flag bits added).
uint16_t VbeSetMode(uint16_t mode);

// Sets the position of window `window` to `position` granularity units: by
// a far call of the adapter's window routine at `func` (subfunction 0), or
// by VBE function 4F05h through interrupt 10h where `func` is nil or the
// routine took one word more from the stack than its call pushed (the first
// call of each routine finds that out, safely). True when the routine moved
// the window, false when 4F05h did.
bool WindowControl(FarPtr func, uint16_t window, uint16_t position);

// Byte access to the window memory at real-mode segment `segment`.
void WindowWrite(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t WindowRead(uint16_t segment, uint16_t offset);
// Block access to the same memory: the `length` bytes from `offset` upward,
// which end inside the segment (offset + length <= 65,536). Each does what
// that many byte accesses in ascending order do, and moves no window.
void WindowWriteBlock(uint16_t segment, uint16_t offset, const uint8_t* data, uint16_t length);
void WindowReadBlock(uint16_t segment, uint16_t offset, uint8_t* data, uint16_t length);
void WindowFillBlock(uint16_t segment, uint16_t offset, uint8_t value, uint16_t length);
// Sets all 65,536 bytes of the window memory at `segment` to `value`.
void WindowFill(uint16_t segment, uint8_t value);

// Video BIOS function 00h with mode 03h: back to 80 x 25 text.
void SetTextMode();

// One byte of real-mode memory at segment:offset.
uint8_t ReadFarByte(uint16_t segment, uint16_t offset);

// Console: bytes to standard output, bytes to standard error, and the wait
// for ENTER (one whole line of standard input read and discarded; returns at
// once at end of input).
void ConsoleWrite(const char* text, uint16_t length);
void ErrorWrite(const char* text, uint16_t length);
void WaitForEnter();

// File service. FileCreate creates `name` or empties it, for writing raw
// bytes; it gives a handle, or -1 when the file cannot be created.
// FileWrite writes `length` bytes and says whether all of them went out.
// FileClose ends the file and says whether it now holds what was written.
int16_t FileCreate(const char* name);
bool FileWrite(int16_t handle, const void* data, uint16_t length);
bool FileClose(int16_t handle);

// Called between the rows of a long drawing (and, on DOS, of a file being
// written): where the DOS build ends a run that Ctrl-Break broke off.
// Changes nothing else; the host has nothing to do here.
void Checkpoint();

// True when a numeric co-processor (x87) is present.
bool HasCoprocessor();

// Ends the program with `code` after console output is written out.
[[noreturn]] void Exit(uint8_t code);

}  // namespace platform

#endif
