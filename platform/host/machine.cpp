// The simulated PC and the VBE services of the host platform.
#include "platform/host/machine.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Answers the VBE calls of a program from a recorded adapter image and keeps the frame memory that
// its windows look into. Install must succeed first, since it allocates both memories and lays the
// mode list and OEM data out in real-mode memory. A mode set then chooses the current mode, clears
// the visible page and maps the windows at the start of the frame. Window calls slide those views
// along the frame, and CopyPicture and ScreenRgb turn its bytes into a picture.
const size_t MinimumFrameBuffer = 15 * 65536;

}  // namespace

// TotalMemory counts 64 KB blocks, with 15 blocks as the floor: 4 gives 983040 bytes, 64 gives
// 4194304.
size_t Machine::CardMemory(const AdapterImage& image) {
  return std::max<size_t>(MinimumFrameBuffer, (size_t)image.Info.TotalMemory * 65536);
}

bool Machine::Install(const AdapterImage& image) {
  image_ = image;
  frame_.Reset(0);  // the old card's memory goes first: both may not fit
  if (!memory_.Reset(1 << 20) || !frame_.Reset(CardMemory(image_))) {
    memory_.Reset(0);
    return false;
  }
  touched_ = 0;
  mode_ = ScreenMode();
  // Mode pointers lead into image_, which was just replaced, so the old one must not survive.
  current_ = nullptr;
  window_[0] = window_[1] = MappedWindow();
  WindowCalls.clear();

  std::vector<uint8_t> list;
  for (const AdapterMode& m : image_.Modes) {
    // Little-endian words, as the program reads them: mode 0x0112 becomes the bytes 12 01.
    list.push_back((uint8_t)m.Number);
    list.push_back((uint8_t)(m.Number >> 8));
  }
  list.push_back((uint8_t)EndOfModeList);
  list.push_back((uint8_t)(EndOfModeList >> 8));
  Place(image_.Info.VideoModePtr, list.data(), list.size());
  uint32_t oem = image_.Info.OemStringPtr;
  if (oem != 0) {
    Place(oem, image_.Oem, sizeof image_.Oem);
    const size_t tail = std::min<size_t>(image_.OemTailBytes, sizeof image_.OemTail);
    Place(oem + sizeof image_.Oem, image_.OemTail, tail);
  }
  // Forgets the last routine, so one at the same address on the new card is probed afresh.
  probed_ = 0;
  routineSound_ = false;
  return true;
}

// The high word of `far` is the segment. The offset wraps within it, so the byte after offset
// 0xFFFF lands at offset 0. Writes go straight to memory_, past any window.
void Machine::Place(uint32_t far, const uint8_t* bytes, size_t size) {
  uint16_t segment = (uint16_t)(far >> 16), offset = (uint16_t)far;
  for (size_t i = 0; i < size; ++i) memory_[Linear(segment, (uint16_t)(offset + i))] = bytes[i];
}

// Listed modes win over unlisted ones of the same number. The pointer holds until the next
// Install.
const AdapterMode* Machine::FindMode(uint16_t number) const {
  for (const AdapterMode& m : image_.Modes) {
    if (m.Number == number) return &m;
  }
  for (const AdapterMode& m : image_.Unlisted) {
    if (m.Number == number) return &m;
  }
  return nullptr;
}

uint16_t Machine::ControllerInfo(VbeInfoBlock& record) const {
  if (VbeFunctionSupported(image_.InfoStatus)) record = image_.Info;
  return image_.InfoStatus;
}

uint16_t Machine::ModeInfo(uint16_t mode, ModeInfoBlock& record) const {
  if (!VbeFunctionSupported(image_.InfoStatus)) return image_.InfoStatus;
  const AdapterMode* m = FindMode(mode);
  if (!m) return VbeCallFailed;
  if (VbeFunctionSupported(m->InfoStatus)) record = m->Info;
  return m->InfoStatus;
}

uint16_t Machine::SetMode(uint16_t mode) {
  uint16_t status = ApplyMode(mode);
  if (events_) events_->ModeChanged();
  return status;
}

uint16_t Machine::ApplyMode(uint16_t mode) {
  if (!VbeFunctionSupported(image_.InfoStatus)) return image_.InfoStatus;
  const AdapterMode* m = FindMode(mode);
  // Every refusal comes before the first change of state, so a failed set leaves the old mode and
  // windows in place.
  if (!m || m->InfoStatus != VbeSuccess || !(m->Info.ModeAttributes & ModeSupported)) {
    return VbeCallFailed;
  }
  if (image_.SetModeStatus != VbeSuccess) return image_.SetModeStatus;

  current_ = m;
  const ModeInfoBlock& info = m->Info;
  mode_.Mode = mode;
  mode_.Graphics = (info.ModeAttributes & ModeGraphics) != 0;
  mode_.Width = info.XResolution;
  mode_.Height = info.YResolution;
  mode_.BytesPerLine = info.BytesPerScanLine;
  mode_.BitsPerPixel = info.BitsPerPixel;
  // Without the no-clear flag the BIOS clears the visible page.
  size_t page = std::min(frame_.size(), (size_t)mode_.BytesPerLine * mode_.Height);
  std::fill(frame_.begin(), frame_.begin() + std::min(page, touched_), 0);
  // When the page is shorter than the touched part, the bytes beyond it stay dirty and the mark
  // must stay too. This precedes MapWindows, which raises the mark again for the new windows.
  if (page >= touched_) touched_ = 0;
  MapWindows(m);
  return VbeSuccess;
}

void Machine::MapWindows(const AdapterMode* m) {
  window_[0] = window_[1] = MappedWindow();
  if (!m) return;
  const uint8_t attributes[2] = {m->Info.WinAAttributes, m->Info.WinBAttributes};
  const uint16_t segments[2] = {m->Info.WinASegment, m->Info.WinBSegment};
  for (int w = 0; w < 2; ++w) {
    if (!(attributes[w] & WindowExists)) continue;
    window_[w].Segment = segments[w];
    window_[w].Base = frame_.data();
    window_[w].Reach = (uint32_t)std::min<size_t>(frame_.size(), 65536);
    // Window writes do not update the mark themselves, so all a window can reach counts as touched
    // once it is mapped.
    touched_ = std::max<size_t>(touched_, window_[w].Reach);
    granularity_[w] = m->Info.WinGranularity * 1024u;
  }
}

// With the windows unmapped, their segments read and write ordinary memory again. Frame contents
// and touched_ remain, for the next mode set to clear.
void Machine::SetTextMode() {
  current_ = nullptr;
  mode_ = ScreenMode();
  MapWindows(nullptr);
  if (events_) events_->ModeChanged();
}

bool Machine::WindowControl(uint32_t func, uint16_t window, uint16_t position) {
  bool called = false, byRoutine = false;
  if (func != 0 && func != probed_) {
    probed_ = func;
    called = true;
    routineSound_ = CallRoutine(func, window, position);
    byRoutine = routineSound_;
  } else if (func != 0 && routineSound_) {
    called = byRoutine = true;
    CallRoutine(func, window, position);
  }
  // An unsound routine has already moved the window by now; the BIOS call repeats the same
  // position, so the result is unchanged.
  if (!byRoutine) BiosWindowControl(0, (uint8_t)window, position);
  WindowCalls.push_back({func, window, position, called, !byRoutine});
  if (OnWindowCall) OnWindowCall(WindowCalls.back());
  if (events_) events_->Checkpoint();
  return byRoutine;
}

// The far call: the adapter's routine answers only at its own address, and
// moves the window even where it then breaks its stack. False when it took
// a word too many.
bool Machine::CallRoutine(uint32_t func, uint16_t window, uint16_t position) {
  // A call elsewhere, or without a mode, moves nothing yet counts as sound, so no BIOS call
  // follows it.
  if (!current_ || func != current_->Info.WinFuncPtr) return true;
  MoveWindow(window, position);
  return image_.Routine != recording::RoutineUnsound;
}

uint16_t Machine::BiosWindowControl(uint8_t subfunction, uint8_t window, uint16_t position) {
  if (!VbeFunctionSupported(image_.InfoStatus)) return image_.InfoStatus;
  if (subfunction != 0 || !current_ || window > 1 || !window_[window].Base) return VbeCallFailed;
  MoveWindow(window, position);
  return VbeSuccess;
}

void Machine::MoveWindow(uint16_t window, uint16_t position) {
  if (window > 1 || !window_[window].Base) return;
  size_t start = (size_t)position * granularity_[window];
  MappedWindow& w = window_[window];
  if (start >= frame_.size()) {
    // Base stays set, so the window remains mapped: reads give 0xFF and writes are dropped until a
    // valid position. With 64 KB granularity and 983040 bytes, position 14 reaches 65536 bytes and
    // position 15 none.
    w.Reach = 0;
    return;
  }
  w.Base = frame_.data() + start;
  w.Reach = (uint32_t)std::min<size_t>(frame_.size() - start, 65536);
  touched_ = std::max(touched_, start + w.Reach);
}

void CopyPicture(const uint8_t* memory, size_t size, uint16_t width, uint16_t height,
                 uint16_t bytesPerLine, uint8_t* out) {
  const size_t row = (size_t)width * 3;
  if (row == 0) return;
  for (size_t y = 0; y < height; ++y, out += row) {
    size_t start = y * bytesPerLine;
    // The comparison keeps the unsigned subtraction from wrapping. With 983040 bytes and 800
    // pixels at 2400 bytes a line, row 409 starts at 981600 and has 1440 bytes, the rest black;
    // row 410 is all black.
    size_t have = start < size ? std::min(row, size - start) : 0;
    if (have > 0) std::memcpy(out, memory + start, have);
    std::memset(out + have, 0, row - have);
  }
}

std::vector<uint8_t> Machine::ScreenRgb() const {
  std::vector<uint8_t> rgb(PictureBytes(mode_.Width, mode_.Height));
  CopyPicture(frame_.data(), frame_.size(), mode_.Width, mode_.Height, mode_.BytesPerLine,
              rgb.data());
  for (size_t at = 0; at < rgb.size(); at += 3) std::swap(rgb[at], rgb[at + 2]);
  return rgb;
}

bool Machine::HasCoprocessor() const {
  if (WithoutCoprocessor) return false;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & 1u) != 0;  // bit 0: x87 on chip
}

Machine theMachine;

}  // namespace host
