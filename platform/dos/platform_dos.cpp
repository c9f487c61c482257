// The platform seam of the DOS build: the VESA BIOS through interrupt 10h,
// the adapter's window routine by a far call (or 4F05h where it has none or
// breaks its stack), the window memory and other
// real-mode memory through the FS and GS segment registers (the compiled
// code never uses them), and the DOS console and file services through
// interrupt 21h. The file service is files.cpp; Ctrl-Break ends a run here.
#include "platform/dos/dos_calls.h"
#include "platform/dos/files.h"
#include "platform/line_end.h"
#include "platform/platform.h"

// Set while a graphics mode may be on the screen; the critical-error
// handler of start.S reads it too.
extern "C" uint8_t glinto_graphics_mode;
uint8_t glinto_graphics_mode = 0;
// Set by the Ctrl-Break handler of start.S (interrupt 1Bh) and by a break
// that DOS reported through interrupt 23h. The handler passes the break on
// to DOS only while glinto_waiting is set.
extern "C" volatile uint8_t glinto_break_noted;
extern "C" volatile uint8_t glinto_waiting;
// Set by glinto_exit: the run is ending anyway.
extern "C" uint8_t glinto_exiting;

namespace {

// The user broke the run off: the temporary file goes and text mode comes
// back. False, with nothing done, while a finished file is being put in
// place: the break then waits for the save to end.
bool ClearUpBrokenRun() {
  if (!dos::AbandonFile()) return false;
  if (glinto_graphics_mode) platform::SetTextMode();
  glinto_break_noted = 1;
  return true;
}

using dos::Interrupt;
using dos::Offset;

// Writes to a handle; true when every byte went out.
bool WriteHandle(uint16_t handle, const void* data, uint16_t length) {
  if (length == 0) return true;  // a write of 0 bytes would cut a file short
  dos::Registers r = dos::Call(Interrupt::Dos, 0x4000, handle, length, Offset(data));
  return !r.Carry() && r.ax == length;
}

// Where the waits for ENTER end their lines (a CR LF pair is one end).
LineEnds lineEnds;

// The window routine tried last, and whether it returned to its call: the
// window moves through it while it is sound, through 4F05h otherwise.
platform::FarPtr probedRoutine = 0;
bool routineSound = false;

}  // namespace

// Interrupt 23h (start.S): the run then ends at the next checkpoint.
extern "C" bool glinto_break_in_dos() { return ClearUpBrokenRun(); }

namespace platform {

uint16_t VbeControllerInfo(VbeInfoBlock& record) {
  // ES:DI the record; ES = DS.
  dos::Registers r = {};
  r.ax = 0x4F00;
  r.di = Offset(&record);
  dos::Call(Interrupt::Video, r);
  return r.ax;
}

uint16_t VbeModeInfo(uint16_t mode, ModeInfoBlock& record) {
  dos::Registers r = {};
  r.ax = 0x4F01;
  r.cx = mode;
  r.di = Offset(&record);
  dos::Call(Interrupt::Video, r);
  return r.ax;
}

uint16_t VbeSetMode(uint16_t mode) {
  glinto_graphics_mode = 1;
  return dos::Call(Interrupt::Video, 0x4F02, mode).ax;
}

bool WindowControl(FarPtr func, uint16_t window, uint16_t position) {
  if (func != 0) {
    if (func != probedRoutine) {
      probedRoutine = func;
      routineSound = glinto_window_probe(func, window, position) != 0;
      if (routineSound) return true;
    } else if (routineSound) {
      glinto_window_call(func, window, position);
      return true;
    }
  }
  // VBE function 05h: BH = 0 (set the position), BL = window, DX = position.
  dos::Call(Interrupt::Video, 0x4F05, (uint8_t)window, 0, position);
  return false;
}

void WindowWrite(uint16_t segment, uint16_t offset, uint8_t value) {
  __asm__ volatile(
      "movw %w0, %%fs\n\t"
      "movb %b2, %%fs:(%1)"
      :
      : "r"(segment), "r"((uint32_t)offset), "q"(value)
      : "memory");
}

uint8_t WindowRead(uint16_t segment, uint16_t offset) {
  uint8_t value;
  __asm__ volatile(
      "movw %w1, %%fs\n\t"
      "movb %%fs:(%2), %b0"
      : "=q"(value)
      : "r"(segment), "r"((uint32_t)offset)
      : "memory");
  return value;
}

// The blocks move by string instructions with 32-bit addresses, whose
// upper halves stay zero: the destination is ES:EDI and ES goes back to DS
// for the compiled code; a read takes its source through FS.
void WindowWriteBlock(uint16_t segment, uint16_t offset, const uint8_t* data, uint16_t length) {
  uint32_t to = offset;
  uint32_t from = Offset(data);
  uint32_t count = length;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w3, %%es\n\t"
      "rep movsb (%%esi), %%es:(%%edi)\n\t"
      "popw %%es"
      : "+D"(to), "+S"(from), "+c"(count)
      : "r"(segment)
      : "memory");
}

void WindowReadBlock(uint16_t segment, uint16_t offset, uint8_t* data, uint16_t length) {
  uint32_t to = Offset(data);
  uint32_t from = offset;
  uint32_t count = length;
  __asm__ volatile(
      "movw %w3, %%fs\n\t"
      "rep movsb %%fs:(%%esi), %%es:(%%edi)"
      : "+D"(to), "+S"(from), "+c"(count)
      : "r"(segment)
      : "memory");
}

void WindowFillBlock(uint16_t segment, uint16_t offset, uint8_t value, uint16_t length) {
  uint32_t to = offset;
  uint32_t count = length;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w3, %%es\n\t"
      "rep stosb %%al, %%es:(%%edi)\n\t"
      "popw %%es"
      : "+D"(to), "+c"(count)
      : "a"(value), "r"(segment)
      : "memory");
}

void WindowFill(uint16_t segment, uint8_t value) {
  // String stores always go to ES: it points at the window for the fill and
  // is given back to the compiled code, which takes ES = DS.
  uint32_t pattern = value * 0x01010101u;
  uint32_t offset = 0;
  uint32_t count = 0x10000 / 4;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w3, %%es\n\t"
      "rep stosl\n\t"
      "popw %%es"
      : "+D"(offset), "+c"(count)
      : "a"(pattern), "r"(segment)
      : "memory");
}

void SetTextMode() {
  dos::Call(Interrupt::Video, 0x0003);  // function 00h, mode 03h
  glinto_graphics_mode = 0;
}

uint8_t ReadFarByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  __asm__ volatile(
      "movw %w1, %%gs\n\t"
      "movb %%gs:(%2), %b0"
      : "=q"(value)
      : "r"(segment), "r"((uint32_t)offset)
      : "memory");
  return value;
}

void ConsoleWrite(const char* text, uint16_t length) { WriteHandle(1, text, length); }

void ErrorWrite(const char* text, uint16_t length) { WriteHandle(2, text, length); }

void WaitForEnter() {
  // One byte at a time, so that nothing past the line end is taken from
  // standard input (platform/line_end.h).
  lineEnds.Begin();
  for (;;) {
    Checkpoint();  // a break during the drawing or the report ends it here
    char c = 0;
    glinto_waiting = 1;
    dos::Registers r = dos::Call(Interrupt::Dos, 0x3F00, 0, 1, Offset(&c));
    glinto_waiting = 0;
    // And here one that DOS reported during the read.
    Checkpoint();
    if (r.Carry() || r.ax == 0) return;  // end of input
    if (lineEnds.Ends(c)) return;
  }
}

void Checkpoint() {
  if (glinto_break_noted && !glinto_exiting && ClearUpBrokenRun()) glinto_exit(130);
}

bool HasCoprocessor() {
  // Without a co-processor the no-wait stores leave the words as they were.
  volatile uint16_t status = 0x5A5A;
  volatile uint16_t control = 0;
  __asm__ volatile(
      "fninit\n\t"
      "fnstsw %0"
      : "+m"(status));
  if ((status & 0xFF) != 0) return false;
  __asm__ volatile("fnstcw %0" : "+m"(control));
  return (control & 0x103F) == 0x003F;
}

void Exit(uint8_t code) { glinto_exit(code); }

}  // namespace platform
