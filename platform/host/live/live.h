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
// It listens to the run (events.h), on the program's own thread: the mode
// changes, the checkpoints (window calls, file writes), the waits and their
// input.
#ifndef GLINTO_PLATFORM_HOST_LIVE_LIVE_H
#define GLINTO_PLATFORM_HOST_LIVE_LIVE_H

#include "platform/host/events.h"

namespace host::live {

// Reads GLINTO_DISPLAY and the terminal view's colours (GLINTO_COLORS:
// 24bit or 256; unset, 24-bit when COLORTERM is truecolor or 24bit, else
// 256). An unknown value writes one line to standard error and exits with
// code 2.
void Configure();

// The live display as a listener of the run:
//  - ModeChanged opens or closes the display; none opens while tests
//    capture the console in-process (console.h);
//  - Checkpoint serves the display's requests: a fresh frame, the end of
//    the run when the user closed the window, or the view given up (one
//    line on standard error) when its display server went away. It costs
//    one relaxed load while no display is open or nothing is asked;
//  - WaitBegins and WaitEnds: the display shows the frame exactly as it
//    is, and says that it waits;
//  - AwaitInput, before each byte that a wait reads from standard input:
//    Readable once standard input can be read without blocking, or
//    WindowEnter for an ENTER pressed in the window (each press is given
//    once), whichever comes first. If the window is closed meanwhile, ends
//    the run instead; if its server goes away, gives up the view and says
//    Readable. Without an open view: Readable at once (the read blocks).
Listener& Display();

}  // namespace host::live

#endif
