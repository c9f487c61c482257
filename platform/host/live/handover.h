// The one place where the program's thread and a live display's thread
// meet. The program thread never shares the simulated frame buffer: when the
// display asks for a frame, the program thread copies the visible picture
// into the hand-over at its next checkpoint, and the display takes the copy.
// Everything here is safe to call from the two threads as documented.
#ifndef GLINTO_PLATFORM_HOST_LIVE_HANDOVER_H
#define GLINTO_PLATFORM_HOST_LIVE_HANDOVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace host::live {

// One picture as the captures read the frame memory (CopyPicture in
// machine.h): Height rows of 3 x Width bytes, three bytes per pixel in the
// order blue, green, red.
struct Frame {
  uint16_t Width = 0, Height = 0;
  std::vector<uint8_t> Bytes;
  // 0 while the program runs; n while it blocks in its n-th wait for ENTER.
  int Wait = 0;
  // Counts publications; a display shows a frame only when this moved.
  uint64_t Generation = 0;
};

class HandOver {
 public:
  // Requests from the display thread to the program thread; Lost: the
  // display server went away, the view shows nothing more; Failed: the
  // view ran out of memory and stopped.
  enum Signal : unsigned { FrameWanted = 1, Closed = 2, Lost = 4, Failed = 8 };

  // Program thread, before the display thread starts: makes room for the
  // frames of `width` x `height` pixels, the one published and the one
  // shown, so that neither thread allocates afterwards. False, holding
  // nothing, when the memory cannot be had.
  bool Prepare(uint16_t width, uint16_t height);

  // Program thread: cheap test, done at every checkpoint.
  bool Pending() const { return signals_.load(std::memory_order_relaxed) != 0; }
  unsigned Signals() const { return signals_.load(std::memory_order_acquire); }

  // Program thread: copies the picture of the prepared size from the frame
  // memory `frame` of `size` bytes, rows `bytesPerLine` bytes apart (as
  // CopyPicture reads it), marks it with `wait`, clears FrameWanted and
  // tells the display. Without a Prepare the frame is empty.
  void Publish(const uint8_t* frame, size_t size, uint16_t bytesPerLine, int wait);

  // Display thread: asks for a fresh frame at the program's next
  // checkpoint, or reports that the user closed the display or that its
  // server went away.
  void Request() { signals_.fetch_or(FrameWanted, std::memory_order_release); }
  void ReportClosed() { signals_.fetch_or(Closed, std::memory_order_release); }
  void ReportLost() { signals_.fetch_or(Lost, std::memory_order_release); }
  void ReportFailed() { signals_.fetch_or(Failed, std::memory_order_release); }

  // Display thread: ENTER was pressed in the window. Each press is kept
  // until a wait takes it, as a line typed ahead in the terminal is.
  void ReportEnter() { enters_.fetch_add(1, std::memory_order_release); }
  // Program thread: takes one ENTER of the window, if one is kept.
  bool TakeEnter() {
    if (enters_.load(std::memory_order_acquire) == 0) return false;
    enters_.fetch_sub(1, std::memory_order_relaxed);  // only this thread takes
    return true;
  }

  // Display thread: when a frame newer than `shown` was published, swaps it
  // into `shown` and returns true. Never waits longer than a copy. The
  // first take gives `shown` the second prepared frame; from then on the
  // two go back and forth.
  bool Take(Frame& shown) { return TakeWithin(shown, 0); }
  // Display thread: like Take, but first waits up to `milliseconds` for a
  // publication.
  bool TakeWithin(Frame& shown, int milliseconds);

  // Set before the display thread starts and left alone afterwards: called
  // on the program thread after every publication, to wake the display.
  std::function<void()> OnPublish;

 private:
  std::atomic<unsigned> signals_{0};
  std::atomic<unsigned> enters_{0};
  std::mutex mutex_;
  std::condition_variable published_;

  Frame pending_;  // guarded by mutex_, as the two below
  uint16_t width_ = 0, height_ = 0;
  std::vector<uint8_t> spare_;  // the shown frame's, until the first take
};

}  // namespace host::live

#endif
