// The simulated PC and the VBE services of the host platform.
#include "platform/host/machine.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/live.h"
#include "platform/platform.h"

namespace host {

namespace {

const uint16_t VbeOk = 0x004F;
const uint16_t VbeFailed = 0x014F;
const size_t MinimumFrameBuffer = 15 * 65536;

uint16_t Word(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) { return (uint32_t)Word(p) | (uint32_t)Word(p + 2) << 16; }

// ModeInfoBlock offsets.
const int ModeAttributes = 0, WinAAttributes = 2, WinBAttributes = 3, WinGranularity = 4,
          WinASegment = 8, WinBSegment = 10, WinFuncPtr = 12, BytesPerScanLine = 16,
          XResolution = 18, YResolution = 20, BitsPerPixel = 25;
// VbeInfoBlock offsets.
const int OemStringPtr = 6, VideoModePtr = 14, TotalMemory = 18;

}  // namespace

void Machine::Install(const AdapterImage& image) {
  image_ = image;
  std::fill(memory_.begin(), memory_.end(), 0);
  uint32_t blocks = Word(image_.Info + TotalMemory);
  frame_.Reset(std::max<size_t>(MinimumFrameBuffer, (size_t)blocks * 65536));
  mode_ = ScreenMode();
  current_ = nullptr;
  window_[0] = window_[1] = MappedWindow();
  WindowCalls.clear();

  std::vector<uint8_t> list;
  for (const AdapterMode& m : image_.Modes) {
    list.push_back((uint8_t)m.Number);
    list.push_back((uint8_t)(m.Number >> 8));
  }
  list.push_back(0xFF);
  list.push_back(0xFF);
  Place(Dword(image_.Info + VideoModePtr), list.data(), list.size());
  uint32_t oem = Dword(image_.Info + OemStringPtr);
  if (oem != 0) Place(oem, image_.Oem, sizeof image_.Oem);
}

void Machine::Place(uint32_t far, const uint8_t* bytes, size_t size) {
  uint16_t segment = (uint16_t)(far >> 16), offset = (uint16_t)far;
  for (size_t i = 0; i < size; ++i) memory_[Linear(segment, (uint16_t)(offset + i))] = bytes[i];
}

const AdapterMode* Machine::FindMode(uint16_t number) const {
  for (const AdapterMode& m : image_.Modes) {
    if (m.Number == number) return &m;
  }
  return nullptr;
}

uint16_t Machine::ControllerInfo(uint8_t* record) const {
  // A BIOS without the function leaves the record alone.
  if ((image_.InfoStatus & 0xFF) == 0x4F) std::memcpy(record, image_.Info, 256);
  return image_.InfoStatus;
}

uint16_t Machine::ModeInfo(uint16_t mode, uint8_t* record) const {
  if ((image_.InfoStatus & 0xFF) != 0x4F) return image_.InfoStatus;
  const AdapterMode* m = FindMode(mode);
  if (!m) return VbeFailed;
  if ((m->InfoStatus & 0xFF) == 0x4F) std::memcpy(record, m->Info, 256);
  return m->InfoStatus;
}

uint16_t Machine::SetMode(uint16_t mode) {
  if ((image_.InfoStatus & 0xFF) != 0x4F) return image_.InfoStatus;
  const AdapterMode* m = FindMode(mode);
  if (!m || m->InfoStatus != VbeOk || !(Word(m->Info + ModeAttributes) & 1)) return VbeFailed;
  if (image_.SetModeStatus != VbeOk) return image_.SetModeStatus;

  current_ = m;
  const uint8_t* info = m->Info;
  mode_.Mode = mode;
  mode_.Graphics = (Word(info + ModeAttributes) & 0x10) != 0;
  mode_.Width = Word(info + XResolution);
  mode_.Height = Word(info + YResolution);
  mode_.BytesPerLine = Word(info + BytesPerScanLine);
  mode_.BitsPerPixel = info[BitsPerPixel];
  // Without the no-clear flag the BIOS clears the visible page.
  size_t page = std::min(frame_.size(), (size_t)mode_.BytesPerLine * mode_.Height);
  std::fill(frame_.begin(), frame_.begin() + page, 0);
  MapWindows(m);
  return VbeOk;
}

void Machine::MapWindows(const AdapterMode* m) {
  window_[0] = window_[1] = MappedWindow();
  if (!m) return;
  const uint8_t attributes[2] = {m->Info[WinAAttributes], m->Info[WinBAttributes]};
  const uint16_t segments[2] = {Word(m->Info + WinASegment), Word(m->Info + WinBSegment)};
  for (int w = 0; w < 2; ++w) {
    if (!(attributes[w] & 1)) continue;
    window_[w].Segment = segments[w];
    window_[w].Base = frame_.data();
    window_[w].Reach = (uint32_t)std::min<size_t>(frame_.size(), 65536);
    granularity_[w] = Word(m->Info + WinGranularity) * 1024u;
  }
}

void Machine::SetTextMode() {
  current_ = nullptr;
  mode_ = ScreenMode();
  MapWindows(nullptr);
}

void Machine::WindowControl(uint32_t func, uint16_t window, uint16_t position) {
  WindowCalls.push_back({func, window, position});
  if (OnWindowCall) OnWindowCall(WindowCalls.back());
  // The call reaches the adapter's routine only at its own address.
  if (!current_ || func == 0 || func != Dword(current_->Info + WinFuncPtr)) return;
  if (window > 1 || !window_[window].Base) return;
  size_t start = (size_t)position * granularity_[window];
  MappedWindow& w = window_[window];
  if (start >= frame_.size()) {
    w.Reach = 0;
    return;
  }
  w.Base = frame_.data() + start;
  w.Reach = (uint32_t)std::min<size_t>(frame_.size() - start, 65536);
}

std::vector<uint8_t> Machine::ScreenRgb() const {
  std::vector<uint8_t> rgb((size_t)mode_.Width * mode_.Height * 3);
  for (size_t y = 0; y < mode_.Height; ++y) {
    for (size_t x = 0; x < mode_.Width; ++x) {
      size_t at = y * mode_.BytesPerLine + 3 * x;
      uint8_t* out = &rgb[(y * mode_.Width + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = at + 2 - c < frame_.size() ? frame_[at + 2 - c] : 0;
    }
  }
  return rgb;
}

Machine theMachine;

}  // namespace host

namespace platform {

uint16_t VbeControllerInfo(uint8_t* record) {
  host::Configure();
  return host::TheMachine().ControllerInfo(record);
}

uint16_t VbeModeInfo(uint16_t mode, uint8_t* record) {
  host::Configure();
  return host::TheMachine().ModeInfo(mode, record);
}

uint16_t VbeSetMode(uint16_t mode) {
  host::Configure();
  uint16_t status = host::TheMachine().SetMode(mode);
  host::live::ModeChanged();
  return status;
}

void SetTextMode() {
  host::Configure();
  host::TheMachine().SetTextMode();
  host::live::ModeChanged();
}

void WindowControl(FarPtr func, uint16_t window, uint16_t position) {
  host::TheMachine().WindowControl(func, window, position);
  host::live::Checkpoint();
}

// The live display is served from the window calls above.
void Checkpoint() {}

void WindowWrite(uint16_t segment, uint16_t offset, uint8_t value) {
  host::TheMachine().Write(segment, offset, value);
}

uint8_t WindowRead(uint16_t segment, uint16_t offset) {
  return host::TheMachine().Read(segment, offset);
}

void WindowFill(uint16_t segment, uint8_t value) { host::TheMachine().Fill(segment, value); }

uint8_t ReadFarByte(uint16_t segment, uint16_t offset) {
  host::Configure();
  return host::TheMachine().Read(segment, offset);
}

bool HasCoprocessor() {
  host::Configure();
  if (host::TheMachine().WithoutCoprocessor) return false;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & 1u) != 0;  // bit 0: x87 on chip
}

}  // namespace platform
