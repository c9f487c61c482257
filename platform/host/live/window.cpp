// The live window: SDL2 on a thread of its own. The thread owns every SDL
// object and is the only one to call SDL (a call may reach the X server);
// it keeps the window responsive whatever the program thread does, asks for
// a frame about 60 times a second and shows what it gets in one streaming
// texture, scaled by whole factors with nearest filtering.
//
// When the X server goes away (it ends, or xkill drops the window's client)
// Xlib would end the process from the display thread. Instead the thread
// reports the loss and stays parked where Xlib found it, never to touch SDL
// again; the program thread gives up the view and the run goes on headless.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/ending.h"
#include "platform/host/live/display_server.h"
#include "platform/host/live/sdl_library.h"
#include "platform/host/live/view.h"
#include "platform/host/machine.h"

namespace host::live {

namespace {

using Clock = std::chrono::steady_clock;
const auto FramePeriod = std::chrono::microseconds(16667);

std::string Title(int wait) {
  if (wait == 0) return "glinto";
  return "glinto - press ENTER here or in the terminal to go on (wait " + std::to_string(wait) +
         ")";
}

// SDL and Xlib take about 36 MB of address space to open the window (the
// Release build, measured under ulimit -v), and Xlib does not survive
// every allocation that fails on the way (it reads the null pointer that
// malloc returned). The window opens only when this much is free.
const size_t Headroom = (size_t)64 << 20;

bool RoomToOpen() {
  void* room =
      ::mmap(nullptr, Headroom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  ::munmap(room, Headroom);
  return true;
}

class Window;
// The window whose thread talks to the X server (there is one at a time).
std::atomic<Window*> connected{nullptr};

// Xlib's handler of a broken connection, on the display thread. Xlib ends
// the process when it returns, so it does not.
int OnConnectionLost(void* /* Display* */);

// Puts OnConnectionLost in place in the Xlib that SDL loads (the same
// library, by its name). Without Xlib there is nothing to watch.
void WatchConnection() {
  static void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!xlib) return;
  using Handler = int (*)(void*);
  auto set = reinterpret_cast<Handler (*)(Handler)>(::dlsym(xlib, "XSetIOErrorHandler"));
  if (set) set(OnConnectionLost);
}

class Window : public View {
 public:
  Window(HandOver& handOver, int width, int height)
      : handOver_(handOver), width_(width), height_(height) {}

  // Starts the thread and waits until the window is up or has failed.
  bool Open(OpenFailure& failure) {
    if (!RoomToOpen()) {
      failure.Text = "not enough memory free for SDL and Xlib";
      failure.Memory = true;
      return false;
    }
    {
      // The program thread takes the signals that end the run.
      ending::SignalsHeld held;
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::exception&) {  // no thread or no memory for it
        failure.Text = "cannot start its thread";
        failure.Memory = true;
        return false;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Starting; });
    if (state_ == State::Running) return true;
    bool lost = state_ == State::Lost;
    lock.unlock();
    if (lost) {
      thread_.detach();
    } else {
      thread_.join();
    }
    // The thread is done with error_ and memory_ (or parked for good).
    failure.Memory = memory_;
    if (lost) {
      failure.Text = "the display server went away";
    } else {
      failure.Text = memory_ && error_.empty() ? "out of memory" : error_;
    }
    return false;
  }

  // The display thread sees the stop within a frame period.
  void Close() override {
    stop_.store(true);
    bool finished;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return finished_ || state_ == State::Lost; });
      finished = finished_;
    }
    if (finished) {
      thread_.join();
    } else {
      thread_.detach();  // parked for good
    }
  }

  // Display thread, inside Xlib: the server is gone.
  void ConnectionLost() {
    handOver_.ReportLost();
    WindowClosed();
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Lost;
    changed_.notify_all();
  }

 private:
  enum class State { Starting, Running, Failed, Ended, Lost };

  void Started(State state, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Lost) return;
    state_ = state;
    error_ = error;
    changed_.notify_all();
  }

  bool Create() {
    // Only a display server makes a window: never a console framebuffer or
    // an off-screen driver. The user's SDL_VIDEODRIVER still wins.
    const std::string drivers = DisplayServerDrivers();
    if (drivers.empty() && !std::getenv("SDL_VIDEODRIVER")) {
      failure_ = "no display server: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    if (!sdl::Load(failure_)) return false;
    if (!drivers.empty())
      sdl::SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
    // The program keeps its own signal handling (Ctrl-C ends it as before).
    sdl::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl::SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A plain copy of 640 x 480 pixels needs no GPU: the software renderer
    // starts at once, uses one thread and no shader compiler. The user's
    // SDL_RENDER_DRIVER still wins.
    sdl::SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // Its pixels go to the window's own framebuffer, not through an OpenGL
    // texture: no GL driver (with its pool of threads) is loaded at all.
    // The user's SDL_FRAMEBUFFER_ACCELERATION still wins.
    sdl::SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (drivers.find("x11") != std::string::npos || std::getenv("SDL_VIDEODRIVER")) {
      WatchConnection();
    }
    if (sdl::Init(SDL_INIT_VIDEO) != 0) return false;
    window_ = sdl::CreateWindow(Title(0).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                width_, height_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window_) return false;
    sdl::SetWindowMinimumSize(window_, width_, height_);
    renderer_ = sdl::CreateRenderer(window_, -1, 0);
    if (!renderer_) return false;
    sdl::RenderSetLogicalSize(renderer_, width_, height_);
    sdl::RenderSetIntegerScale(renderer_, SDL_TRUE);
    // The adapter's bytes are blue, green, red: the texture takes them as
    // they are.
    texture_ = sdl::CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING,
                                  width_, height_);
    if (!texture_) return false;
    // Shown only now: a renderer may have had to make the window anew.
    sdl::ShowWindow(window_);
    WatchConnection();  // again, in case SDL put a handler of its own
    return true;
  }

  void Destroy() {
    if (texture_) sdl::DestroyTexture(texture_);
    if (renderer_) sdl::DestroyRenderer(renderer_);
    if (window_) sdl::DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    sdl::Quit();
  }

  // No exception leaves the thread: short of memory, the window goes and
  // the run goes on without it.
  void Run() {
    try {
      Show();
    } catch (const std::exception&) {
      Abandon();
    }
  }

  // Allocates nothing: memory is what ran out.
  void Abandon() {
    bool starting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      starting = state_ == State::Starting;
      memory_ = true;
    }
    if (!starting) {
      handOver_.ReportFailed();
      ViewFailed();
    }
    if (sdl::Quit) Destroy();
    Finished();
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Starting) {
      state_ = State::Failed;
      changed_.notify_all();
    }
  }

  void Show() {
    connected.store(this);
    if (!Create()) {
      std::string error = failure_;
      if (sdl::Quit) {  // SDL was loaded: it says why, and is shut down
        if (error.empty()) error = sdl::GetError();
        Destroy();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        memory_ = error == "Out of memory";  // SDL's own words for it
      }
      Finished();
      Started(State::Failed, error.empty() ? "SDL could not open a window" : error);
      return;
    }
    Started(State::Running, "");
    Loop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = State::Ended;
    }
    Destroy();
    Finished();
  }

  void Finished() {
    connected.store(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  void Loop() {
    Frame frame;
    int titleWait = 0;
    bool asked = false, redraw = true;
    auto nextAsk = Clock::now();
    while (!stop_.load()) {
      auto now = Clock::now();
      if (!asked && now >= nextAsk) {
        handOver_.Request();
        asked = true;
      }
      // Waits for the frame asked for, or until the next is due, never longer
      // than a frame period: the window's own events are read as often.
      auto until = std::min(asked ? now + FramePeriod : nextAsk, now + FramePeriod);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      if (handOver_.TakeWithin(frame, (int)std::max<long>(0, wait.count()))) {
        asked = false;
        nextAsk = Clock::now() + FramePeriod;
        if (frame.Width == width_ && frame.Height == height_ &&
            frame.Bytes.size() == PictureBytes(frame.Width, frame.Height)) {
          sdl::UpdateTexture(texture_, nullptr, frame.Bytes.data(), 3 * width_);
        }
        redraw = true;
      }
      SDL_Event event;
      while (sdl::PollEvent(&event)) redraw |= Handle(event);
      if (redraw) {
        Present();
        redraw = false;
      }
      // The title says "wait" only once the frame of that wait is shown;
      // presenting again sends the new title to the server at once.
      if (frame.Wait != titleWait) {
        titleWait = frame.Wait;
        sdl::SetWindowTitle(window_, Title(titleWait).c_str());
        Present();
      }
    }
  }

  void Present() {
    sdl::SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl::RenderClear(renderer_);
    sdl::RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl::RenderPresent(renderer_);
  }

  // True when the window must be drawn again.
  bool Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      handOver_.ReportClosed();
      WindowClosed();
      return false;
    }
    // Return or keypad Enter, as a line of standard input: each press once
    // (a key held down repeats nothing).
    if (event.type == SDL_KEYDOWN && !event.key.repeat &&
        (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)) {
      handOver_.ReportEnter();
      WindowEnter();
      return false;
    }
    return event.type == SDL_WINDOWEVENT;  // exposed, resized, shown, moved
  }

  HandOver& handOver_;
  const int width_, height_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // guards state_, error_, memory_ and finished_
  std::condition_variable changed_;
  State state_ = State::Starting;
  std::string error_;
  bool memory_ = false;    // out of memory
  bool finished_ = false;  // the thread has let go of SDL and is about to end

  // Display thread only.
  std::string failure_;  // why the window could not be made, before SDL could say
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

int OnConnectionLost(void*) {
  if (Window* window = connected.load()) window->ConnectionLost();
  for (;;) ::pause();  // this thread takes no signal: it stays here
}

}  // namespace

std::unique_ptr<View> OpenWindow(HandOver& handOver, int width, int height, OpenFailure& failure) {
  auto window = std::make_unique<Window>(handOver, width, height);
  if (!window->Open(failure)) return nullptr;
  return window;
}

}  // namespace host::live
