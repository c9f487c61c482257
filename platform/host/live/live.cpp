// Chooses, opens and closes the live display, and serves it from the
// program's thread.
#include "platform/host/live/live.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/host/console.h"
#include "platform/host/ending.h"
#include "platform/host/escaped.h"
#include "platform/host/live/display_server.h"
#include "platform/host/live/handover.h"
#include "platform/host/live/view.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace host::live {

namespace {

// The hand-over of the open display, or null. Only the program thread
// changes it.
HandOver* active = nullptr;

enum class Choice { Auto, Window, Terminal, None };

Choice choice = Choice::Auto;
Colours colours = Colours::TrueColour;  // of the terminal view
int waiting = 0;                        // number of the wait in progress, 0 when none
ScreenMode shownMode;                   // the mode the open view shows

// The open view. Held by plain pointers: they must outlive every static
// destructor, since the view is closed by an exit handler.
View* view = nullptr;
HandOver* handOver = nullptr;
// Becomes readable when the window is closed or ENTER is pressed in it, to
// wake a blocked wait.
int wakeEvent = -1;
// A window lost its display server (its thread is parked inside SDL).
bool serverLost = false;

void Note(const std::string& text) { std::fprintf(stderr, "glinto: %s\n", text.c_str()); }

void Publish() {
  const Machine& machine = TheMachine();
  const ScreenMode& mode = machine.Mode();
  const FrameMemory& frame = machine.FrameBuffer();
  handOver->Publish(frame.data(), frame.size(), mode.BytesPerLine, waiting);
}

// The end of a run whose window lost its server. The window's thread is
// parked inside Xlib, holding its lock, and the libraries' own exit code
// would wait for that lock: so the run ends here, before them, with all
// that is its own done.
void EndWithoutLibraries(int status, void*) {
  ending::UndoAll();
  std::fflush(nullptr);
  ::_exit(status);
}

void CloseView() {
  if (!view) return;
  // Said once, whenever the program thread notices it first.
  if (handOver->Signals() & HandOver::Lost) {
    serverLost = true;
    Note("the display server went away; the run goes on without the window");
    static bool atExit = false;
    if (!atExit) atExit = ::on_exit(EndWithoutLibraries, nullptr) == 0;
  } else if (handOver->Signals() & HandOver::Failed) {
    std::fputs("glinto: the live view ran out of memory; the run goes on without it\n", stderr);
  }
  active = nullptr;
  view->Close();
  delete view;
  view = nullptr;
  delete handOver;
  handOver = nullptr;
}

// A terminal that TERM does not name, or names "dumb", cannot be trusted
// with colours and cursor moves: the automatic choice leaves it alone.
bool TerminalShowsPictures() {
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

std::unique_ptr<View> TryWindow(HandOver& h, const ScreenMode& mode, OpenFailure& failure) {
  // SDL stays with the thread parked in it: no second window.
  if (serverLost) return nullptr;
  return OpenWindow(h, mode.Width, mode.Height, failure);
}

// A view short of memory is always said; one that is missing only when it
// was asked for.
void SayWhyNot(const char* view, const char* setting, const OpenFailure& failure, bool asked) {
  if (failure.Memory) {
    Note(std::string("no ") + view + " (" + failure.Text + "); the run goes on without it");
  } else if (asked) {
    Note(std::string("GLINTO_DISPLAY=") + setting + ": " + failure.Text);
  }
}

// Whether a view would be tried for the choice: the memory is asked for
// only then.
bool ViewWanted() {
  switch (choice) {
    case Choice::Window:
    case Choice::Terminal:
      return true;
    case Choice::Auto:
      return (!serverLost && !DisplayServerDrivers().empty()) ||
             (TerminalShowsPictures() && ::isatty(1));
    case Choice::None:
      break;
  }
  return false;
}

// The view's own copies of the picture, two frames, within the limit and
// in hand before its thread starts: no copy allocates afterwards.
HandOver* PreparedHandOver(const ScreenMode& mode) {
  size_t needed = 2 * PictureBytes(mode.Width, mode.Height);
  if (needed > PictureCopyLimit) {
    std::fprintf(stderr,
                 "glinto: the live view of %u x %u pixels would need %zu MB, more than its "
                 "%zu MB; the run goes on without it\n",
                 (unsigned)mode.Width, (unsigned)mode.Height, (needed + (1 << 20) - 1) >> 20,
                 PictureCopyLimit >> 20);
    return nullptr;
  }
  HandOver* h = new (std::nothrow) HandOver;
  if (!h || !h->Prepare(mode.Width, mode.Height)) {
    delete h;
    std::fprintf(stderr,
                 "glinto: no memory for the live view of %u x %u pixels; the run goes on "
                 "without it\n",
                 (unsigned)mode.Width, (unsigned)mode.Height);
    return nullptr;
  }
  return h;
}

std::unique_ptr<View> TryViews(HandOver& h, const ScreenMode& mode) {
  OpenFailure window, terminal;
  std::unique_ptr<View> opened;
  switch (choice) {
    case Choice::Window:
      opened = TryWindow(h, mode, window);
      if (!opened) {
        if (window.Memory) {
          SayWhyNot("window", "window", window, true);
        } else if (!serverLost) {
          Note("GLINTO_DISPLAY=window: no window (" + window.Text + "); running without one");
        }
      }
      return opened;
    case Choice::Terminal:
      opened = OpenTerminal(h, colours, terminal);
      if (!opened) SayWhyNot("terminal view", "terminal", terminal, true);
      return opened;
    case Choice::Auto:
      if (!DisplayServerDrivers().empty()) opened = TryWindow(h, mode, window);
      if (!opened && TerminalShowsPictures()) opened = OpenTerminal(h, colours, terminal);
      // One line at most: the terminal's, else the window's.
      if (!opened && terminal.Memory) {
        SayWhyNot("terminal view", "terminal", terminal, false);
      } else if (!opened) {
        SayWhyNot("window", "window", window, false);
      }
      return opened;
    case Choice::None:
      break;
  }
  return opened;
}

void OpenView(const ScreenMode& mode) {
  if (wakeEvent < 0) {
    wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atexit(CloseView);
  }
  if (!ViewWanted()) return;
  handOver = PreparedHandOver(mode);
  if (!handOver) return;
  std::unique_ptr<View> opened;
  try {
    opened = TryViews(*handOver, mode);
  } catch (const std::exception&) {
    // Short of memory before any thread of a view started.
    std::fputs("glinto: no memory for the live view; the run goes on without it\n", stderr);
  }
  if (!opened) {
    delete handOver;
    handOver = nullptr;
    return;
  }
  view = opened.release();
  active = handOver;
  Publish();
}

}  // namespace

void Configure() {
  const char* value = std::getenv("GLINTO_DISPLAY");
  if (!value || !*value) {
    choice = Choice::Auto;
  } else if (std::strcmp(value, "window") == 0) {
    choice = Choice::Window;
  } else if (std::strcmp(value, "terminal") == 0) {
    choice = Choice::Terminal;
  } else if (std::strcmp(value, "none") == 0) {
    choice = Choice::None;
  } else {
    std::fprintf(stderr,
                 "glinto: GLINTO_DISPLAY: \"%s\" is not a display; use window, terminal or none\n",
                 Escaped(value).c_str());
    std::exit(2);
  }
  // Many terminals that show 24-bit colour do not say so, above all through
  // ssh or sudo: GLINTO_COLORS tells. Unset, COLORTERM decides.
  const char* forced = std::getenv("GLINTO_COLORS");
  if (forced && *forced) {
    if (std::strcmp(forced, "24bit") == 0) {
      colours = Colours::TrueColour;
    } else if (std::strcmp(forced, "256") == 0) {
      colours = Colours::Xterm256;
    } else {
      std::fprintf(stderr,
                   "glinto: GLINTO_COLORS: \"%s\" is not a colour setting; use 24bit or 256\n",
                   Escaped(forced).c_str());
      std::exit(2);
    }
  } else {
    const char* announced = std::getenv("COLORTERM");
    bool trueColour = announced && (std::strcmp(announced, "truecolor") == 0 ||
                                    std::strcmp(announced, "24bit") == 0);
    colours = trueColour ? Colours::TrueColour : Colours::Xterm256;
  }
}

namespace {

void ModeChanged() {
  const ScreenMode& mode = TheMachine().Mode();
  bool show = !OutputCaptured() && mode.Graphics && mode.BitsPerPixel == 24 && mode.Width > 0 &&
              mode.Height > 0;
  if (view && show && mode.Mode == shownMode.Mode && mode.Width == shownMode.Width &&
      mode.Height == shownMode.Height && mode.BytesPerLine == shownMode.BytesPerLine) {
    return;  // the same picture goes on (a failed mode change changes nothing)
  }
  // A new mode starts a new display: its size may differ.
  CloseView();
  if (show && choice != Choice::None) OpenView(mode);
  if (view) shownMode = mode;
}

void WakeWait() {
  if (wakeEvent >= 0) {
    uint64_t one = 1;
    ssize_t n = ::write(wakeEvent, &one, sizeof one);
    (void)n;  // the counter cannot overflow from the key presses of one run
  }
}

}  // namespace

void WindowClosed() { WakeWait(); }
void WindowEnter() { WakeWait(); }
void ViewFailed() { WakeWait(); }

namespace {

// The user closed the window: back to text mode, no file (the exit removes
// an unfinished one), exit code 130.
[[noreturn]] void EndRun() {
  platform::SetTextMode();
  platform::Exit(130);
}

// The window closed, its server gone or the view out of memory: true when
// the view was given up.
bool Ended(unsigned signals) {
  if (signals & HandOver::Closed) EndRun();
  if (!(signals & (HandOver::Lost | HandOver::Failed))) return false;
  CloseView();
  return true;
}

void Serve() {
  if (!active) return;
  unsigned signals = active->Signals();
  if (Ended(signals)) return;
  if (signals & HandOver::FrameWanted) Publish();
}

void WaitBegins(int number) {
  waiting = number;
  if (!active) return;
  if (Ended(active->Signals())) return;
  Publish();
}

void WaitEnds() {
  waiting = 0;
  if (active) Publish();
}

void Checkpoint() {
  if (active && active->Pending()) Serve();
}

Input AwaitInput() {
  if (!active || wakeEvent < 0) return Input::Readable;
  pollfd fds[2] = {{0, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
  for (;;) {
    if (Ended(active->Signals())) return Input::Readable;
    if (active->TakeEnter()) return Input::WindowEnter;
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return Input::Readable;  // let the read report it
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      return Input::Readable;
    }
    if (n > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;  // the hand-over says what woke us; the counter is spent
      ssize_t r = ::read(wakeEvent, &count, sizeof count);
      (void)r;
    }
  }
}

class LiveDisplay : public Listener {
 public:
  void ModeChanged() override { live::ModeChanged(); }
  void Checkpoint() override { live::Checkpoint(); }
  void WaitBegins(int number) override { live::WaitBegins(number); }
  void WaitEnds() override { live::WaitEnds(); }
  Input AwaitInput() override { return live::AwaitInput(); }
};

LiveDisplay display;

}  // namespace

Listener& Display() { return display; }

}  // namespace host::live
