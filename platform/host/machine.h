// The simulated PC behind the host platform: 1 MB of real-mode memory, the
// substitute adapter with its frame buffer and window routine, and the
// screen mode. Host-only: tests and the live displays look inside here.
#ifndef GLINTO_PLATFORM_HOST_MACHINE_H
#define GLINTO_PLATFORM_HOST_MACHINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/host/adapters/adapter.h"
#include "platform/host/events.h"

namespace host {

// One positioning of a window by the program, through the platform.
struct WindowCall {
  uint32_t Func;
  uint16_t Window;
  uint16_t Position;
  bool Routine = false;  // the card's routine was called
  bool Bios = false;     // 4F05h was called: the routine nil or found unsound
};

// What the program has set up on the screen, for captures and displays.
struct ScreenMode {
  bool Graphics = false;  // a VBE graphics mode is set
  uint16_t Mode = 0x03;
  uint16_t Width = 0, Height = 0, BytesPerLine = 0;
  uint8_t BitsPerPixel = 0;
};

// The bytes of a picture of `width` x `height` pixels, three bytes each.
inline size_t PictureBytes(uint16_t width, uint16_t height) { return (size_t)width * height * 3; }

// The most the live views and the captures take for their own copies of
// the picture: a view its two frames, a capture its picture and its PNG. A
// card may claim 65535 x 65535 pixels (12 GB a copy); such a view or
// capture is not started.
const size_t PictureCopyLimit = (size_t)256 << 20;

// The one reading of the frame memory that the captures and the live views
// share: the pixel (x, y) of a mode with `bytesPerLine` bytes a row is the
// three bytes (blue, green, red) at y * bytesPerLine + 3 x of `memory`;
// bytes beyond its `size` read as black, whatever the pitch (0, less than a
// row, rows that overlap). Writes `height` rows of 3 * `width` bytes to
// `out`, in the memory's byte order.
void CopyPicture(const uint8_t* memory, size_t size, uint16_t width, uint16_t height,
                 uint16_t bytesPerLine, uint8_t* out);

// The adapter's memory, zero-filled. It comes from calloc, so the pages of
// a large card are committed only when something touches them: a card of
// gigabytes costs nothing until it is drawn on.
class FrameMemory {
 public:
  FrameMemory() = default;
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;
  ~FrameMemory() { std::free(data_); }

  // Replaces the contents with `size` zero bytes; false, holding nothing,
  // when the memory cannot be had.
  bool Reset(size_t size) {
    std::free(data_);
    data_ = static_cast<uint8_t*>(std::calloc(size, 1));
    size_ = data_ ? size : 0;
    return data_ != nullptr;
  }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t at) { return data_[at]; }
  uint8_t operator[](size_t at) const { return data_[at]; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

class Machine {
 public:
  // Replaces the adapter: memory, frame buffer and window state start anew,
  // in text mode. False when this machine cannot give the memory (the 1 MB
  // of real-mode memory and the card's own, up to 4 GB); nothing else may
  // be asked of the machine then.
  bool Install(const AdapterImage& image);
  // The bytes of memory the card of `image` has.
  static size_t CardMemory(const AdapterImage& image);

  // Where the mode changes and the window calls are told (events.h), from
  // then on; none when null, as at first.
  void TellTo(const Events* events) { events_ = events; }

  uint16_t ControllerInfo(VbeInfoBlock& record) const;
  uint16_t ModeInfo(uint16_t mode, ModeInfoBlock& record) const;
  // The mode changes, failed ones too, are told as ModeChanged; the window
  // calls as Checkpoint.
  uint16_t SetMode(uint16_t mode);
  void SetTextMode();
  // The platform's positioning of a window, as the DOS build makes it: a
  // far call of the routine at `func`, the first one made so that a routine
  // taking a word too many from the stack is found out; 4F05h for a nil
  // routine and from then on for one found unsound. True when the routine
  // moved the window. Each is told as Checkpoint.
  bool WindowControl(uint32_t func, uint16_t window, uint16_t position);
  // VBE function 4F05h through interrupt 10h: BH the subfunction (0 sets the
  // position), BL the window, DX the position; the status word.
  uint16_t BiosWindowControl(uint8_t subfunction, uint8_t window, uint16_t position);
  // The numeric co-processor (x87) of the host, unless WithoutCoprocessor.
  bool HasCoprocessor() const;

  // Real-mode memory at segment:offset, the windows included.
  uint8_t Read(uint16_t segment, uint16_t offset) const {
    if (segment == window_[0].Segment && window_[0].Base) return Window(0, offset);
    if (segment == window_[1].Segment && window_[1].Base) return Window(1, offset);
    return memory_[Linear(segment, offset)];
  }
  void Write(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment == window_[0].Segment && window_[0].Base) return SetWindow(0, offset, value);
    if (segment == window_[1].Segment && window_[1].Base) return SetWindow(1, offset, value);
    memory_[Linear(segment, offset)] = value;
  }

  // `length` bytes from segment:offset upward, as that many calls of Read,
  // Write or Write of one value make them: window bytes past its reach read
  // as 0xFF and take no writes, the offset wraps at 64 KB and other memory
  // at 1 MB.
  void ReadBlock(uint16_t segment, uint16_t offset, uint8_t* data, uint16_t length) const {
    Block(segment, offset, length, [&](uint8_t* bytes, uint32_t at, uint32_t n) {
      if (bytes)
        std::memcpy(data + at, bytes, n);
      else
        std::memset(data + at, 0xFF, n);
    });
  }
  void WriteBlock(uint16_t segment, uint16_t offset, const uint8_t* data, uint16_t length) {
    // A pixel's few bytes inside window A's reach, the common case: copied
    // straight.
    const MappedWindow& a = window_[0];
    if (segment == a.Segment && a.Base && (uint32_t)offset + length <= a.Reach &&
        (uint32_t)offset + length <= 0x10000u) {
      uint8_t* to = a.Base + offset;
      for (uint16_t i = 0; i < length; ++i) to[i] = data[i];
      return;
    }
    Block(segment, offset, length, [&](uint8_t* bytes, uint32_t at, uint32_t n) {
      if (bytes) std::memcpy(bytes, data + at, n);
    });
  }
  void FillBlock(uint16_t segment, uint16_t offset, uint8_t value, uint16_t length) {
    Block(segment, offset, length, [&](uint8_t* bytes, uint32_t, uint32_t n) {
      if (bytes) std::memset(bytes, value, n);
    });
  }

  void Fill(uint16_t segment, uint8_t value) {
    for (int w = 0; w < 2; ++w) {
      if (segment == window_[w].Segment && window_[w].Base) {
        std::memset(window_[w].Base, value, window_[w].Reach);
        return;
      }
    }
    for (uint32_t offset = 0; offset < 0x10000; ++offset) {
      memory_[Linear(segment, (uint16_t)offset)] = value;
    }
  }

  const FrameMemory& FrameBuffer() const { return frame_; }
  // Whoever may write it directly may write it all.
  FrameMemory& FrameBuffer() {
    touched_ = frame_.size();
    return frame_;
  }
  const ScreenMode& Mode() const { return mode_; }
  // The 640 x 480 (or whatever the mode is) picture as rows of RGB bytes,
  // read as CopyPicture reads it. Throws std::bad_alloc when the memory
  // cannot be had.
  std::vector<uint8_t> ScreenRgb() const;

  // Every call of the window routine, in order.
  std::vector<WindowCall> WindowCalls;
  // Called at each call of the window routine, when set (tests watch
  // the drawing through it).
  std::function<void(const WindowCall&)> OnWindowCall;
  // Tests: a PC without a numeric co-processor, whatever the host has.
  bool WithoutCoprocessor = false;

 private:
  struct MappedWindow {
    uint16_t Segment = 0;
    uint8_t* Base = nullptr;  // frame buffer byte at window offset 0
    uint32_t Reach = 0;       // bytes of frame buffer from Base on
  };

  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t)segment * 16 + offset) & 0xFFFFF;
  }
  uint8_t Window(int w, uint16_t offset) const {
    return offset < window_[w].Reach ? window_[w].Base[offset] : 0xFF;
  }
  void SetWindow(int w, uint16_t offset, uint8_t value) {
    if (offset < window_[w].Reach) window_[w].Base[offset] = value;
  }
  // Hands the block of `length` bytes from segment:offset to `piece` as
  // runs of contiguous memory, in ascending order: piece(bytes, at, n) for
  // the n bytes at `at` of the block, with null bytes for a run past a
  // window's reach.
  template <typename Piece>
  void Block(uint16_t segment, uint16_t offset, uint32_t length, Piece piece) const {
    uint32_t at = 0;
    while (at < length) {
      uint16_t here = (uint16_t)(offset + at);
      uint32_t n = std::min<uint32_t>(length - at, 0x10000u - here);  // up to the 64 KB wrap
      const MappedWindow* w = nullptr;
      if (segment == window_[0].Segment && window_[0].Base)
        w = &window_[0];
      else if (segment == window_[1].Segment && window_[1].Base)
        w = &window_[1];
      if (w) {
        if (here < w->Reach) n = std::min<uint32_t>(n, w->Reach - here);
        piece(here < w->Reach ? w->Base + here : nullptr, at, n);
      } else {
        n = std::min<uint32_t>(n, 0x100000u - Linear(segment, here));  // up to the 1 MB wrap
        piece(const_cast<uint8_t*>(memory_.data()) + Linear(segment, here), at, n);
      }
      at += n;
    }
  }
  const AdapterMode* FindMode(uint16_t number) const;
  uint16_t ApplyMode(uint16_t mode);
  bool CallRoutine(uint32_t func, uint16_t window, uint16_t position);
  void MoveWindow(uint16_t window, uint16_t position);
  void Place(uint32_t far, const uint8_t* bytes, size_t size);
  void MapWindows(const AdapterMode* mode);

  AdapterImage image_;
  FrameMemory memory_;  // 1 MB from Install on
  FrameMemory frame_;
  // Frame-buffer bytes below this may have been written since they were
  // last cleared: a window shows no byte above it. A mode set clears only
  // these, so a card of gigabytes is not swept through on every mode set.
  size_t touched_ = 0;
  ScreenMode mode_;
  const AdapterMode* current_ = nullptr;
  MappedWindow window_[2];
  uint32_t granularity_[2] = {0, 0};
  // The routine that the platform called last, and whether it came back
  // from its call.
  uint32_t probed_ = 0;
  bool routineSound_ = false;
  const Events* events_ = nullptr;
};

// The one machine of the process.
extern Machine theMachine;
inline Machine& TheMachine() { return theMachine; }

}  // namespace host

#endif
