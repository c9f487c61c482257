// A live view, the window or the terminal: a thread of its own that shows
// the frames of a HandOver while the program runs. The program thread opens
// and closes it; the view never touches the simulated machine.
#ifndef GLINTO_PLATFORM_HOST_LIVE_VIEW_H
#define GLINTO_PLATFORM_HOST_LIVE_VIEW_H

#include <memory>
#include <string>

#include "platform/host/live/cells.h"
#include "platform/host/live/handover.h"

namespace host::live {

// Display thread: the user closed the window, its display server went
// away, or ENTER was pressed in it. Wakes a program thread that blocks in a
// wait; the hand-over (its Closed or Lost signal, its ENTERs) tells it why.
void WindowClosed();
void WindowEnter();
// Display thread: the view ran out of memory and stopped (the hand-over's
// Failed signal); wakes a program thread that blocks in a wait.
void ViewFailed();

class View {
 public:
  virtual ~View() = default;
  // Stops the view's thread and gives back what it holds (window,
  // terminal state); a window whose server went away is left as it is.
  // Program thread; called once, before destruction.
  virtual void Close() = 0;
};

// Why a view did not open. `Memory`: the memory or a thread could not be
// had, which is said even where a missing display is not.
struct OpenFailure {
  std::string Text;
  bool Memory = false;
};

// A window of `width` x `height` pixels. Null, with `failure` set, when no
// display server answers, the build has no window support, or the window
// cannot have its memory or its thread.
std::unique_ptr<View> OpenWindow(HandOver& handOver, int width, int height, OpenFailure& failure);

// The terminal on standard output: its alternate screen shows the frames,
// in 24-bit colour or in the 256 colours of xterm (see cells.h). Null, with
// `failure` set, when standard output is not a terminal or the view cannot
// have its thread.
std::unique_ptr<View> OpenTerminal(HandOver& handOver, Colours colours, OpenFailure& failure);

}  // namespace host::live

#endif
