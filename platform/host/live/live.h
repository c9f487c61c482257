// The live screen: shows the simulated frame buffer while the program runs,
// in a window or in the terminal, as GLINTO_DISPLAY chooses:
//   window    a 640 x 480 window (when the build has SDL2)
//   terminal  the terminal's alternate screen, when standard output is one
//   none      nothing, headless
//   unset     window when a display server answers, else terminal when
//             standard output is a terminal, else none.
// The display opens when a 24-bit graphics mode is set and closes on the
// return to text mode. While the window is open, Return or keypad Enter
// pressed in it ends a wait as a line of standard input does. It changes
// nothing the program writes: standard output, files and captures stay byte
// for byte the same.
//
// All functions here run on the program's own thread; they are the hooks
// of the host platform's mode changes, window calls, waits and file service.
#ifndef GLINTO_PLATFORM_HOST_LIVE_LIVE_H
#define GLINTO_PLATFORM_HOST_LIVE_LIVE_H

#include "platform/host/live/handover.h"

namespace host::live {

// Reads GLINTO_DISPLAY and the terminal view's colours (GLINTO_COLORS:
// 24bit or 256; unset, 24-bit when COLORTERM is truecolor or 24bit, else
// 256). An unknown value writes one line to standard error and exits with
// code 2.
void Configure();

// Tests that capture the console in-process turn the display off, so that
// they never open a window.
void SetEnabled(bool on);

// After every change of the screen mode: opens or closes the display.
void ModeChanged();

// The hand-over of the open display, or null. Only the program thread
// changes it.
extern HandOver* active;

// Serves the display's requests: a fresh frame, the end of the run when the
// user closed the window, or the view given up (one line on standard error)
// when its display server went away.
void Serve();

// At points the program passes often (window calls, file writes): costs
// one relaxed load while no display is open or nothing is asked.
inline void Checkpoint() {
  if (active && active->Pending()) Serve();
}

// A wait for ENTER begins (its number counts every wait) or ends: the
// display shows the frame exactly as it is, and says that it waits.
void WaitBegins(int number);
void WaitEnds();

// Before each byte that a wait reads from standard input: returns Readable
// once standard input can be read without blocking, or WindowEnter for an
// ENTER pressed in the window (each press is returned once), whichever comes
// first. If the window is closed meanwhile, ends the run instead; if its
// server goes away, gives up the view and returns Readable. Without an open
// view: Readable at once (the read blocks).
enum class Input { Readable, WindowEnter };
Input AwaitInput();

}  // namespace host::live

#endif
