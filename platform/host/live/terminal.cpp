// The terminal display: the alternate screen of the terminal on standard
// output shows the frames, redrawn about 30 times a second where they
// changed. Whatever way the program ends (return to text mode, exit, Ctrl-C,
// SIGTERM, a fatal signal), the terminal gets its normal screen, its cursor
// and its echo back.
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

#include "platform/host/console.h"
#include "platform/host/live/cells.h"
#include "platform/host/live/view.h"

namespace host::live {

namespace {

const auto FramePeriod = std::chrono::milliseconds(33);

const char Enter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// CAN first: it ends an escape sequence that a cut-off frame left open.
const char Leave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

const int EndSignals[] = {SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGABRT,
                          SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
const int EndSignalCount = sizeof EndSignals / sizeof EndSignals[0];

// What a signal handler needs: plain data and lock-free atomics only.
std::atomic<bool> restored{true};  // the terminal is as we found it
std::atomic<bool> writing{false};  // the display thread is writing a frame
termios savedModes;
bool haveSavedModes = false;
struct sigaction previous[EndSignalCount];

// Async-signal-safe: waits a little for a frame in flight, then gives the
// terminal back. Runs once whoever calls it first.
void Restore() {
  if (restored.exchange(true)) return;
  for (int i = 0; i < 100 && writing.load(); ++i) {
    timespec pause = {0, 2000000};
    ::nanosleep(&pause, nullptr);
  }
  WriteAll(1, Leave, sizeof Leave - 1);
  if (haveSavedModes) ::tcsetattr(0, TCSANOW, &savedModes);
}

void OnEndSignal(int sig) {
  Restore();
  // SA_RESETHAND made the action the default: the signal ends the program
  // as it would have, once this handler returns.
  ::raise(sig);
}

class Terminal : public View {
 public:
  explicit Terminal(HandOver& handOver) : handOver_(handOver) {}

  void Open() {
    haveSavedModes = ::isatty(0) && ::tcgetattr(0, &savedModes) == 0;
    if (haveSavedModes) {
      // The ENTER that the user types must not scroll the picture.
      termios quiet = savedModes;
      quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
      ::tcsetattr(0, TCSANOW, &quiet);
    }
    restored.store(false);
    WriteAll(1, Enter, sizeof Enter - 1);
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < EndSignalCount; ++i) ::sigaction(EndSignals[i], &action, &previous[i]);
    // The display thread takes no signal: the handlers run on the program
    // thread, and may wait for the display thread's frame.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { Run(); });
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    Restore();
    for (int i = 0; i < EndSignalCount; ++i) ::sigaction(EndSignals[i], &previous[i], nullptr);
  }

 private:
  // False once the terminal was given back: the display draws no more.
  bool Write(const std::string& text) {
    writing.store(true);
    if (restored.load()) {
      writing.store(false);
      return false;
    }
    WriteAll(1, text.data(), text.size());
    writing.store(false);
    return true;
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

  void Run() {
    Frame frame;
    CellPainter painter;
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
      if (nowColumns != columns || nowRows != rows) {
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
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<View> OpenTerminal(HandOver& handOver) {
  if (!::isatty(1)) return nullptr;
  auto terminal = std::make_unique<Terminal>(handOver);
  terminal->Open();
  return terminal;
}

}  // namespace host::live
