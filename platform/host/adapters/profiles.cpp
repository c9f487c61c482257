// The built-in adapters of the host build.
//
// The default adapter is a VBE 2.0 card of our own invention, the
// "Tessaline TX-4000" with 4 MB, answering the way a banked card of the
// mid-1990s does: no linear frame buffer, one 64 KB read/write window A at
// A000h (B800h for the text modes), positioned in 64 KB steps by a window
// routine in its ROM. Every other profile is a small change of that card.
#include "platform/host/adapters/profiles.h"

#include <cstring>

namespace host {
namespace {

// Where the card keeps what its information block points at, in the video
// ROM segment.
constexpr uint16_t RomSegment = 0xC000;
constexpr uint16_t OemOffset = 0x0100;
constexpr uint16_t ModeListOffset = 0x0180;
constexpr uint16_t WindowFuncOffset = 0x0400;

constexpr uint16_t TotalMemoryBlocks = 64;  // 4 MB in 64 KB blocks
constexpr char OemString[] = "Tessaline TX-4000 VBE BIOS";

// Statuses: AX comes back unchanged when the BIOS does not handle the
// function, so its low byte is not 4Fh.
constexpr uint16_t NotHandled4F00 = 0x4F00;
constexpr uint16_t NotHandled4F01 = 0x4F01;
constexpr uint16_t NotHandled4F02 = 0x4F02;

// Window attributes: exists, readable, writable.
constexpr uint8_t WindowReadWrite = WindowExists | WindowReadable | WindowWritable;

constexpr uint32_t Far(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) << 16 | offset;
}

struct ModeShape {
  uint16_t Number;
  uint8_t Model;
  uint16_t X, Y;  // pixels, or characters for the text modes
  uint8_t Bits;
  uint8_t CharWidth, CharHeight;
};

// The usual VESA modes 100h-11Bh.
constexpr ModeShape Modes[] = {
    {0x100, MemoryModelPackedPixel, 640, 400, 8, 8, 16},
    {0x101, MemoryModelPackedPixel, 640, 480, 8, 8, 16},
    {0x102, MemoryModelPlanar, 800, 600, 4, 8, 16},
    {0x103, MemoryModelPackedPixel, 800, 600, 8, 8, 16},
    {0x104, MemoryModelPlanar, 1024, 768, 4, 8, 16},
    {0x105, MemoryModelPackedPixel, 1024, 768, 8, 8, 16},
    {0x106, MemoryModelPlanar, 1280, 1024, 4, 8, 16},
    {0x107, MemoryModelPackedPixel, 1280, 1024, 8, 8, 16},
    {0x108, MemoryModelText, 80, 60, 4, 8, 8},
    {0x109, MemoryModelText, 132, 25, 4, 8, 16},
    {0x10A, MemoryModelText, 132, 43, 4, 8, 8},
    {0x10B, MemoryModelText, 132, 50, 4, 8, 8},
    {0x10C, MemoryModelText, 132, 60, 4, 8, 8},
    {0x10D, MemoryModelDirectColor, 320, 200, 15, 8, 8},
    {0x10E, MemoryModelDirectColor, 320, 200, 16, 8, 8},
    {0x10F, MemoryModelDirectColor, 320, 200, 24, 8, 8},
    {0x110, MemoryModelDirectColor, 640, 480, 15, 8, 16},
    {0x111, MemoryModelDirectColor, 640, 480, 16, 8, 16},
    {0x112, MemoryModelDirectColor, 640, 480, 24, 8, 16},
    {0x113, MemoryModelDirectColor, 800, 600, 15, 8, 16},
    {0x114, MemoryModelDirectColor, 800, 600, 16, 8, 16},
    {0x115, MemoryModelDirectColor, 800, 600, 24, 8, 16},
    {0x116, MemoryModelDirectColor, 1024, 768, 15, 8, 16},
    {0x117, MemoryModelDirectColor, 1024, 768, 16, 8, 16},
    {0x118, MemoryModelDirectColor, 1024, 768, 24, 8, 16},
    {0x119, MemoryModelDirectColor, 1280, 1024, 15, 8, 16},
    {0x11A, MemoryModelDirectColor, 1280, 1024, 16, 8, 16},
    {0x11B, MemoryModelDirectColor, 1280, 1024, 24, 8, 16},
};

// The direct-colour fields: size and position of red, green, blue and the
// reserved bits; 24 and 32 bits are stored blue, green, red from the low
// byte up.
void PutColourFields(ModeInfoBlock& info, uint8_t bits) {
  struct Fields {
    uint8_t RedSize, RedPos, GreenSize, GreenPos, BlueSize, BluePos, RsvdSize, RsvdPos;
  };
  Fields f{};
  switch (bits) {
    case 15:
      f = {5, 10, 5, 5, 5, 0, 1, 15};
      break;
    case 16:
      f = {5, 11, 6, 5, 5, 0, 0, 0};
      break;
    case 24:
      f = {8, 16, 8, 8, 8, 0, 0, 0};
      break;
    case 32:
      f = {8, 16, 8, 8, 8, 0, 8, 24};
      break;
    default:
      break;
  }
  info.RedMaskSize = f.RedSize;
  info.RedFieldPosition = f.RedPos;
  info.GreenMaskSize = f.GreenSize;
  info.GreenFieldPosition = f.GreenPos;
  info.BlueMaskSize = f.BlueSize;
  info.BlueFieldPosition = f.BluePos;
  info.RsvdMaskSize = f.RsvdSize;
  info.RsvdFieldPosition = f.RsvdPos;
}

// Bytes per scan line: of one plane for the planar modes, character and
// attribute per column for the text modes.
uint16_t ScanLineBytes(const ModeShape& m) {
  switch (m.Model) {
    case MemoryModelText:
      return static_cast<uint16_t>(m.X * 2);
    case MemoryModelPlanar:
      return static_cast<uint16_t>(m.X / 8);
    default:
      return static_cast<uint16_t>(m.X * ((m.Bits + 7) / 8));
  }
}

// Whole pages beyond the first that the memory holds; text pages live in the
// 32 KB text area.
uint8_t ImagePages(const ModeShape& m, uint16_t scanLine) {
  const unsigned long planes = m.Model == MemoryModelPlanar ? 4 : 1;
  const unsigned long page = static_cast<unsigned long>(scanLine) * m.Y * planes;
  const unsigned long memory = m.Model == MemoryModelText
                                   ? 32768ul
                                   : static_cast<unsigned long>(TotalMemoryBlocks) * 65536ul;
  const unsigned long pages = memory / page - 1;
  return static_cast<uint8_t>(pages > 255 ? 255 : pages);
}

AdapterMode MakeMode(const ModeShape& m) {
  AdapterMode mode;
  mode.Number = m.Number;
  ModeInfoBlock& info = mode.Info;
  const bool text = m.Model == MemoryModelText;
  info.ModeAttributes = static_cast<uint16_t>(ModeSupported | ModeExtendedInfo | ModeColor |
                                              (text ? 0 : ModeGraphics));
  info.WinAAttributes = WindowReadWrite;
  info.WinBAttributes = 0;
  info.WinGranularity = 64;
  info.WinSize = 64;
  info.WinASegment = text ? 0xB800 : 0xA000;
  info.WinBSegment = 0;
  info.WinFuncPtr = Far(RomSegment, WindowFuncOffset);
  const uint16_t scanLine = ScanLineBytes(m);
  info.BytesPerScanLine = scanLine;
  info.XResolution = m.X;
  info.YResolution = m.Y;
  info.XCharSize = m.CharWidth;
  info.YCharSize = m.CharHeight;
  info.NumberOfPlanes = (text || m.Model == MemoryModelPlanar) ? 4 : 1;
  info.BitsPerPixel = m.Bits;
  info.NumberOfBanks = 1;
  info.MemoryModel = m.Model;
  info.BankSize = 0;
  info.NumberOfImagePages = ImagePages(m, scanLine);
  info.Reserved1 = 1;
  if (m.Model == MemoryModelDirectColor) PutColourFields(info, m.Bits);
  return mode;
}

AdapterMode* FindMode(AdapterImage& image, uint16_t number) {
  for (AdapterMode& mode : image.Modes) {
    if (mode.Number == number) return &mode;
  }
  return nullptr;
}

AdapterMode& Mode112h(AdapterImage& image) { return *FindMode(image, 0x112); }

bool HasWindow(const AdapterMode& mode) {
  return (mode.Info.WinAAttributes & WindowExists) != 0 ||
         (mode.Info.WinBAttributes & WindowExists) != 0;
}

void SetGranularity(AdapterImage& image, uint16_t kb) {
  for (AdapterMode& mode : image.Modes) {
    if (HasWindow(mode)) mode.Info.WinGranularity = kb;
  }
}

// The profiles, each a change of the default card.

void NoVbe(AdapterImage& image) {
  // A plain VGA BIOS: AX comes back as it went in and nothing is filled.
  image = AdapterImage{};
  image.InfoStatus = NotHandled4F00;
}

void No112h(AdapterImage& image) {
  AdapterMode& mode = Mode112h(image);
  mode.InfoStatus = NotHandled4F01;
  mode.Info = ModeInfoBlock{};
}

void Mode112h32Bits(AdapterImage& image) {
  ModeInfoBlock& info = Mode112h(image).Info;
  info.BitsPerPixel = 32;
  info.BytesPerScanLine = 2560;
  PutColourFields(info, 32);
  info.NumberOfImagePages = static_cast<uint8_t>(TotalMemoryBlocks * 65536ul / (2560ul * 480) - 1);
}

// A card without windows has no routine to move them either.
void NoWindow(AdapterImage& image) {
  ModeInfoBlock& info = Mode112h(image).Info;
  info.WinAAttributes = 0;
  info.WinBAttributes = 0;
  info.WinFuncPtr = 0;
}

void SetModeFails(AdapterImage& image) { image.SetModeStatus = NotHandled4F02; }

void Granularity4(AdapterImage& image) { SetGranularity(image, 4); }
void Granularity16(AdapterImage& image) { SetGranularity(image, 16); }

void WindowBOnly(AdapterImage& image) {
  for (AdapterMode& mode : image.Modes) {
    ModeInfoBlock& info = mode.Info;
    if ((info.WinAAttributes & WindowExists) == 0) continue;
    info.WinBAttributes = info.WinAAttributes;
    info.WinAAttributes = 0;
    info.WinBSegment = info.WinASegment;
    info.WinASegment = 0;
  }
}

void BothWindows(AdapterImage& image) {
  for (AdapterMode& mode : image.Modes) {
    ModeInfoBlock& info = mode.Info;
    if ((info.ModeAttributes & ModeGraphics) == 0) continue;
    info.WinBAttributes = WindowReadWrite;
    info.WinBSegment = 0xB000;
  }
}

void OddModes(AdapterImage& image) {
  // 120h: the BIOS does not handle the information call for it.
  AdapterMode unavailable;
  unavailable.Number = 0x120;
  unavailable.InfoStatus = NotHandled4F01;
  // 121h: listed, described, but not supported by the hardware (too little
  // memory on this board, say).
  AdapterMode unsupported = MakeMode({0x121, MemoryModelDirectColor, 1600, 1200, 24, 8, 16});
  unsupported.Info.ModeAttributes &= static_cast<uint16_t>(~ModeSupported);
  unsupported.Info.NumberOfImagePages = 0;
  // 122h: the call reports failure in the high byte only, and the record
  // holds a full description all the same.
  AdapterMode failedHigh = MakeMode({0x122, MemoryModelPackedPixel, 320, 240, 8, 8, 8});
  failedHigh.InfoStatus = VbeCallFailed;
  image.Modes.push_back(unavailable);
  image.Modes.push_back(unsupported);
  image.Modes.push_back(failedHigh);
}

void TwoGigabytes(AdapterImage& image) { image.Info.TotalMemory = 32768; }

void Granularity0(AdapterImage& image) { Mode112h(image).Info.WinGranularity = 0; }
void Granularity48(AdapterImage& image) { Mode112h(image).Info.WinGranularity = 48; }
void NilWindowFunc(AdapterImage& image) { Mode112h(image).Info.WinFuncPtr = Far(0, 0); }

void Unlisted112h(AdapterImage& image) {
  // The BIOS answers for 112h and sets it, but its list leaves it out.
  for (auto mode = image.Modes.begin(); mode != image.Modes.end(); ++mode) {
    if (mode->Number != 0x112) continue;
    image.Unlisted.push_back(*mode);
    image.Modes.erase(mode);
    return;
  }
}

// What real VGA BIOS ROMs showed.

// 16 KB steps, and lines of 2,048 bytes: 128 spare bytes after each row.
void Granularity16Lines2048(AdapterImage& image) {
  SetGranularity(image, 16);
  ModeInfoBlock& info = Mode112h(image).Info;
  info.BytesPerScanLine = 2048;
  info.NumberOfImagePages = static_cast<uint8_t>(TotalMemoryBlocks * 65536ul / (2048ul * 480) - 1);
}

// Granularity 0, and window A readable and writable but without its
// "exists" bit: the granularity check comes first.
void Granularity0WindowANotThere(AdapterImage& image) {
  ModeInfoBlock& info = Mode112h(image).Info;
  info.WinGranularity = 0;
  info.WinAAttributes = WindowReadable | WindowWritable;
}

// An OEM string of 68 characters: longer than the first 64 bytes that a
// recording keeps in any case.
void Oem68(AdapterImage& image) {
  const char text[] = "Tessaline TX-4000 VBE BIOS, version 2.0 (C) 1996 Tessaline Graphics.";
  static_assert(sizeof text == 69, "68 characters and the NUL");
  std::memcpy(image.Oem, text, sizeof image.Oem);
  image.OemTailBytes = sizeof text - sizeof image.Oem;
  std::memcpy(image.OemTail, text + sizeof image.Oem, image.OemTailBytes);
}

// A window routine that pops a word it never pushed before its far return.
void UnsoundWindowFunc(AdapterImage& image) { image.Routine = recording::RoutineUnsound; }

void Unchanged(AdapterImage&) {}

// What the recorder finds of the card's window routine: it calls the
// routine of 112h only when 4F01h for that mode succeeds with a window and
// a routine and 4F02h then sets it.
uint16_t RoutineFound(const AdapterImage& image) {
  if (!VbeFunctionSupported(image.InfoStatus)) return recording::RoutineNotCalled;
  const AdapterMode* mode = nullptr;
  for (const AdapterMode& listed : image.Modes) {
    if (listed.Number == 0x112 && mode == nullptr) mode = &listed;
  }
  if (mode == nullptr && !image.Unlisted.empty()) mode = &image.Unlisted.front();
  if (mode == nullptr || mode->InfoStatus != VbeSuccess || !HasWindow(*mode) ||
      mode->Info.WinFuncPtr == 0 || (mode->Info.ModeAttributes & ModeSupported) == 0 ||
      image.SetModeStatus != VbeSuccess) {
    return recording::RoutineNotCalled;
  }
  return image.Routine == recording::RoutineUnsound ? recording::RoutineUnsound
                                                    : recording::RoutineSound;
}

struct Profile {
  const char* Name;
  void (*Apply)(AdapterImage&);
};

constexpr Profile Profiles[] = {
    {"default", Unchanged},
    {"no-vbe", NoVbe},
    {"no-112h", No112h},
    {"112h-32bpp", Mode112h32Bits},
    {"no-window", NoWindow},
    {"setmode-fails", SetModeFails},
    {"gran-4k", Granularity4},
    {"gran-16k", Granularity16},
    {"window-b", WindowBOnly},
    {"both-windows", BothWindows},
    {"odd-modes", OddModes},
    {"2gb", TwoGigabytes},
    {"gran-0", Granularity0},
    {"gran-48", Granularity48},
    {"nil-winfunc", NilWindowFunc},
    {"unlisted-112h", Unlisted112h},
    {"gran-16k-2048", Granularity16Lines2048},
    {"gran-0-no-window-a", Granularity0WindowANotThere},
    {"oem-68", Oem68},
    {"unsound-winfunc", UnsoundWindowFunc},
};

}  // namespace

AdapterImage DefaultAdapter() {
  AdapterImage image;
  VbeInfoBlock& info = image.Info;
  std::memcpy(info.VbeSignature, "VESA", 4);
  info.VbeVersion = 0x0200;
  info.OemStringPtr = Far(RomSegment, OemOffset);
  // Capabilities: DAC switchable to 8 bits per primary colour.
  info.Capabilities = 0x01;
  info.VideoModePtr = Far(RomSegment, ModeListOffset);
  info.TotalMemory = TotalMemoryBlocks;
  for (const ModeShape& shape : Modes) image.Modes.push_back(MakeMode(shape));
  std::memcpy(image.Oem, OemString, sizeof OemString);
  // As the recorder finds it: the routine comes back from its call.
  image.Found = true;
  image.Routine = recording::RoutineSound;
  return image;
}

std::vector<std::string> AdapterProfileNames() {
  std::vector<std::string> names;
  for (const Profile& profile : Profiles) names.emplace_back(profile.Name);
  return names;
}

bool BuiltinAdapter(const std::string& name, AdapterImage& image) {
  for (const Profile& profile : Profiles) {
    if (name == profile.Name) {
      image = DefaultAdapter();
      profile.Apply(image);
      image.Found = true;
      image.Routine = RoutineFound(image);
      return true;
    }
  }
  return false;
}

}  // namespace host
