// The terminal display: the alternate screen of the terminal on standard
// output shows the frames, redrawn about 30 times a second where they
// changed, in 24-bit colour or in xterm's 256. Whatever way the program ends
// (return to text mode, exit, Ctrl-C, SIGTERM, any signal that ends it), the
// terminal gets its normal screen, its cursor and its echo back. Stopped
// (Ctrl-Z), the program gives the terminal back likewise; continued in the
// foreground (fg), it takes the alternate screen again and draws the whole
// picture anew.
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/ending.h"
#include "platform/host/live/cells.h"
#include "platform/host/live/view.h"
#include "platform/host/write_all.h"

namespace host::live {

namespace {

const auto FramePeriod = std::chrono::milliseconds(33);

const char Enter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// CAN first: it ends an escape sequence that a cut-off frame left open.
const char Leave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

// What the signal handlers need: plain data and lock-free atomics only.
// The hooks run on the program thread (the display thread holds the
// signals). Every change of the terminal is marked as begun before its first
// write and as done after its last: a hook that a signal handler calls in
// between sees the change unfinished, and a restore then does all of it
// again, from wherever the interrupted one stopped.
enum : int {
  Restored,   // nothing of the terminal held: before the view and for good
  Entering,   // the terminal being taken (modes, enter sequence); no frames
  Shown,      // the frames are drawn
  Leaving,    // the terminal being given back for a stop; no frames
  Suspended,  // given back while the program is stopped
  Restoring,  // being given back for good; no frame ever again
};
std::atomic<int> state{Restored};
std::atomic<bool> writing{false};  // the display thread is writing a frame
std::atomic<bool> repaint{false};  // the screen was cleared: draw it all
std::atomic<pid_t> drawer{0};      // the display thread
// The modes to give back: a new reading goes to the other slot and is
// then published, so that a handler never reads a half-written one.
termios savedModes[2];
std::atomic<int> saved{-1};  // the slot in use, -1 when standard input is no terminal

void TakeModes() {
  int spare = saved.load() == 0 ? 1 : 0;
  bool have = ::isatty(0) && ::tcgetattr(0, &savedModes[spare]) == 0;
  saved.store(have ? spare : -1);
}

// No frame may follow the leave sequence: once the state says no frames,
// this waits out the one being written, however long the terminal takes to
// accept it. The display thread itself (a crash there) does not wait.
void AwaitFrameInFlight() {
  if (::gettid() == drawer.load()) return;
  while (writing.load()) {
    timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// Again when a signal interrupts it, as WriteAll does.
void SetModes(const termios& modes) {
  while (::tcsetattr(0, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// The ENTER that the user types must not scroll the picture.
void Quiet() {
  int slot = saved.load();
  if (slot < 0) return;
  termios quiet = savedModes[slot];
  quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
  SetModes(quiet);
}

void GiveBack() {
  WriteAll(1, Leave, sizeof Leave - 1);
  int slot = saved.load();
  if (slot >= 0) SetModes(savedModes[slot]);
}

// For good. Stopped (Suspended), the terminal is already given back.
void Restore() {
  int was = state.load();
  for (;;) {
    if (was == Restored) return;
    if (state.compare_exchange_weak(was, was == Suspended ? Restored : Restoring)) break;
  }
  if (was == Suspended) return;
  AwaitFrameInFlight();
  GiveBack();
  state.store(Restored);
}

void Suspend() {
  int was = state.load();
  for (;;) {
    if (was != Shown && was != Entering && was != Leaving) return;
    if (state.compare_exchange_weak(was, Leaving)) break;
  }
  AwaitFrameInFlight();
  GiveBack();
  int expected = Leaving;
  state.compare_exchange_strong(expected, Suspended);
}

// Only in the foreground: a job continued in the background keeps off the
// terminal until it is brought back.
void Resume() {
  if (::tcgetpgrp(1) != ::getpgrp()) return;
  int was = state.load();
  if (was == Suspended) {
    if (!state.compare_exchange_strong(was, Entering)) return;
    // The shell may have changed the modes while the program was stopped.
    TakeModes();
    Quiet();
    WriteAll(1, Enter, sizeof Enter - 1);
    repaint.store(true);
    int expected = Entering;
    state.compare_exchange_strong(expected, Shown);
    return;
  }
  if (was != Shown) return;
  // Continued without a stop of ours (SIGSTOP): the shell may have taken
  // the modes and written over the picture.
  Quiet();
  repaint.store(true);
}

const ending::TerminalHooks Hooks = {Restore, Suspend, Resume};

class Terminal : public View {
 public:
  Terminal(HandOver& handOver, Colours colours) : handOver_(handOver), colours_(colours) {}

  // False, with the terminal given back, when the thread cannot start.
  bool Open(OpenFailure& failure) {
    // No stop comes in between; the display thread, started with these
    // signals held, takes none of them: their handlers run on the program
    // thread.
    ending::SignalsHeld held;
    TakeModes();
    // In the ending's hands before the terminal changes at all.
    state.store(Entering);
    ending::SetTerminal(&Hooks);
    Quiet();
    WriteAll(1, Enter, sizeof Enter - 1);
    state.store(Shown);
    if (StartThread()) return true;
    Restore();
    ending::SetTerminal(nullptr);
    failure.Text = "cannot start its thread";
    failure.Memory = true;
    return false;
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    drawer.store(0);
    Restore();
    ending::SetTerminal(nullptr);
  }

 private:
  // False once the restore began: the display draws no more. While the
  // terminal is taken or given back for a stop, frames are dropped. The
  // flag is up before the state is read, and a hook changes the state
  // before it looks at the flag: of a frame and a leave sequence, one sees
  // the other.
  bool Write(const std::string& text) {
    writing.store(true);
    int now = state.load();
    if (now == Shown) WriteAll(1, text.data(), text.size());
    writing.store(false);
    return now != Restoring && now != Restored;
  }

  static void Size(int& columns, int& rows) {
    winsize size = {};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    } else {
      columns = 80;
      rows = 24;
    }
  }

  bool StartThread() {
    // The display thread takes none of the signals that end or stop the
    // run: their handlers run on the program thread.
    ending::SignalsHeld held;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {  // no thread or no memory for it
      return false;
    }
    return true;
  }

  // No exception leaves the thread: short of memory, the view stops and
  // the program thread gives the terminal back.
  void Run() {
    drawer.store(::gettid());
    try {
      Draw();
    } catch (const std::exception&) {
      handOver_.ReportFailed();
      ViewFailed();
    }
  }

  void Draw() {
    Frame frame;
    CellPainter painter(colours_);
    std::vector<uint8_t> picture;
    std::string out;
    int columns = 0, rows = 0, statusWait = -1;
    for (;;) {
      auto due = std::chrono::steady_clock::now() + FramePeriod;
      handOver_.Request();
      bool fresh = handOver_.TakeWithin(frame, (int)FramePeriod.count());
      int nowColumns, nowRows;
      Size(nowColumns, nowRows);
      out.clear();
      if (nowColumns != columns || nowRows != rows || repaint.exchange(false)) {
        columns = nowColumns;
        rows = nowRows;
        out += "\x1b[0m\x1b[2J";
        painter.Forget();
        statusWait = -1;
        fresh = true;
      }
      if (fresh) {
        Layout layout = FitPicture(frame.Width, frame.Height, columns, rows);
        if (layout.Width > 0) {
          Resample(frame, layout.Width, layout.Height, picture);
          painter.Paint(picture, layout.Width, layout.Height, layout.Left, layout.Top, out);
        }
      }
      if (frame.Wait != statusWait) {
        statusWait = frame.Wait;
        out += "\x1b[";
        out += std::to_string(rows);
        out += ";1H\x1b[0m\x1b[2K";
        if (statusWait != 0) out += "glinto - press ENTER to go on";
      }
      if (!out.empty() && !Write(out)) return;
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopped_.wait_until(lock, due, [this] { return stop_; })) return;
    }
  }

  HandOver& handOver_;
  const Colours colours_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<View> OpenTerminal(HandOver& handOver, Colours colours, OpenFailure& failure) {
  if (!::isatty(1)) {
    failure.Text = "standard output is not a terminal";
    return nullptr;
  }
  auto terminal = std::make_unique<Terminal>(handOver, colours);
  if (!terminal->Open(failure)) return nullptr;
  return terminal;
}

}  // namespace host::live
