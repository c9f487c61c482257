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
constexpr uint16_t kRomSegment = 0xC000;
constexpr uint16_t kOemOffset = 0x0100;
constexpr uint16_t kModeListOffset = 0x0180;
constexpr uint16_t kWindowFuncOffset = 0x0400;

constexpr uint16_t kTotalMemoryBlocks = 64;  // 4 MB in 64 KB blocks
constexpr char kOemString[] = "Tessaline TX-4000 VBE BIOS";

// Statuses: AX comes back unchanged when the BIOS does not handle the
// function, so its low byte is not 4Fh.
constexpr uint16_t kNotHandled4F00 = 0x4F00;
constexpr uint16_t kNotHandled4F01 = 0x4F01;
constexpr uint16_t kNotHandled4F02 = 0x4F02;
// Function supported, call failed: the high byte says so, the low byte is
// still 4Fh.
constexpr uint16_t kSupportedButFailed = 0x014F;

// Offsets in the VbeInfoBlock.
enum : size_t {
  kVbeSignature = 0,
  kVbeVersion = 4,
  kOemStringPtr = 6,
  kCapabilities = 10,
  kVideoModePtr = 14,
  kTotalMemory = 18,
};

// Offsets in the ModeInfoBlock.
enum : size_t {
  kModeAttributes = 0,
  kWinAAttributes = 2,
  kWinBAttributes = 3,
  kWinGranularity = 4,
  kWinSize = 6,
  kWinASegment = 8,
  kWinBSegment = 10,
  kWinFuncPtr = 12,
  kBytesPerScanLine = 16,
  kXResolution = 18,
  kYResolution = 20,
  kXCharSize = 22,
  kYCharSize = 23,
  kNumberOfPlanes = 24,
  kBitsPerPixel = 25,
  kNumberOfBanks = 26,
  kMemoryModel = 27,
  kBankSize = 28,
  kNumberOfImagePages = 29,
  kReservedOne = 30,
  kRedMaskSize = 31,
  kRedFieldPosition = 32,
  kGreenMaskSize = 33,
  kGreenFieldPosition = 34,
  kBlueMaskSize = 35,
  kBlueFieldPosition = 36,
  kRsvdMaskSize = 37,
  kRsvdFieldPosition = 38,
};

// ModeAttributes bits.
constexpr uint16_t kSupported = 0x0001;
constexpr uint16_t kExtendedInfo = 0x0002;
constexpr uint16_t kColour = 0x0008;
constexpr uint16_t kGraphics = 0x0010;

// Window attributes: exists, readable, writable.
constexpr uint8_t kWindowReadWrite = 0x07;

// Memory models.
enum : uint8_t { kModelText = 0, kModelPlanar = 3, kModelPacked = 4, kModelDirect = 6 };

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutFar(uint8_t* at, uint16_t segment, uint16_t offset) {
  Put16(at, offset);
  Put16(at + 2, segment);
}

struct ModeShape {
  uint16_t Number;
  uint8_t Model;
  uint16_t X, Y;  // pixels, or characters for the text modes
  uint8_t Bits;
  uint8_t CharWidth, CharHeight;
};

// The usual VESA modes 100h-11Bh.
constexpr ModeShape kModes[] = {
    {0x100, kModelPacked, 640, 400, 8, 8, 16},    {0x101, kModelPacked, 640, 480, 8, 8, 16},
    {0x102, kModelPlanar, 800, 600, 4, 8, 16},    {0x103, kModelPacked, 800, 600, 8, 8, 16},
    {0x104, kModelPlanar, 1024, 768, 4, 8, 16},   {0x105, kModelPacked, 1024, 768, 8, 8, 16},
    {0x106, kModelPlanar, 1280, 1024, 4, 8, 16},  {0x107, kModelPacked, 1280, 1024, 8, 8, 16},
    {0x108, kModelText, 80, 60, 4, 8, 8},         {0x109, kModelText, 132, 25, 4, 8, 16},
    {0x10A, kModelText, 132, 43, 4, 8, 8},        {0x10B, kModelText, 132, 50, 4, 8, 8},
    {0x10C, kModelText, 132, 60, 4, 8, 8},        {0x10D, kModelDirect, 320, 200, 15, 8, 8},
    {0x10E, kModelDirect, 320, 200, 16, 8, 8},    {0x10F, kModelDirect, 320, 200, 24, 8, 8},
    {0x110, kModelDirect, 640, 480, 15, 8, 16},   {0x111, kModelDirect, 640, 480, 16, 8, 16},
    {0x112, kModelDirect, 640, 480, 24, 8, 16},   {0x113, kModelDirect, 800, 600, 15, 8, 16},
    {0x114, kModelDirect, 800, 600, 16, 8, 16},   {0x115, kModelDirect, 800, 600, 24, 8, 16},
    {0x116, kModelDirect, 1024, 768, 15, 8, 16},  {0x117, kModelDirect, 1024, 768, 16, 8, 16},
    {0x118, kModelDirect, 1024, 768, 24, 8, 16},  {0x119, kModelDirect, 1280, 1024, 15, 8, 16},
    {0x11A, kModelDirect, 1280, 1024, 16, 8, 16}, {0x11B, kModelDirect, 1280, 1024, 24, 8, 16},
};

// The direct-colour fields: size and position of red, green, blue and the
// reserved bits; 24 and 32 bits are stored blue, green, red from the low
// byte up.
void PutColourFields(uint8_t* info, uint8_t bits) {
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
  info[kRedMaskSize] = f.RedSize;
  info[kRedFieldPosition] = f.RedPos;
  info[kGreenMaskSize] = f.GreenSize;
  info[kGreenFieldPosition] = f.GreenPos;
  info[kBlueMaskSize] = f.BlueSize;
  info[kBlueFieldPosition] = f.BluePos;
  info[kRsvdMaskSize] = f.RsvdSize;
  info[kRsvdFieldPosition] = f.RsvdPos;
}

// Bytes per scan line: of one plane for the planar modes, character and
// attribute per column for the text modes.
uint16_t ScanLineBytes(const ModeShape& m) {
  switch (m.Model) {
    case kModelText:
      return static_cast<uint16_t>(m.X * 2);
    case kModelPlanar:
      return static_cast<uint16_t>(m.X / 8);
    default:
      return static_cast<uint16_t>(m.X * ((m.Bits + 7) / 8));
  }
}

// Whole pages beyond the first that the memory holds; text pages live in the
// 32 KB text area.
uint8_t ImagePages(const ModeShape& m, uint16_t scanLine) {
  const unsigned long planes = m.Model == kModelPlanar ? 4 : 1;
  const unsigned long page = static_cast<unsigned long>(scanLine) * m.Y * planes;
  const unsigned long memory =
      m.Model == kModelText ? 32768ul : static_cast<unsigned long>(kTotalMemoryBlocks) * 65536ul;
  const unsigned long pages = memory / page - 1;
  return static_cast<uint8_t>(pages > 255 ? 255 : pages);
}

AdapterMode MakeMode(const ModeShape& m) {
  AdapterMode mode;
  mode.Number = m.Number;
  mode.InfoStatus = 0x004F;
  uint8_t* info = mode.Info;
  const bool text = m.Model == kModelText;
  Put16(info + kModeAttributes,
        static_cast<uint16_t>(kSupported | kExtendedInfo | kColour | (text ? 0 : kGraphics)));
  info[kWinAAttributes] = kWindowReadWrite;
  info[kWinBAttributes] = 0;
  Put16(info + kWinGranularity, 64);
  Put16(info + kWinSize, 64);
  Put16(info + kWinASegment, text ? 0xB800 : 0xA000);
  Put16(info + kWinBSegment, 0);
  PutFar(info + kWinFuncPtr, kRomSegment, kWindowFuncOffset);
  const uint16_t scanLine = ScanLineBytes(m);
  Put16(info + kBytesPerScanLine, scanLine);
  Put16(info + kXResolution, m.X);
  Put16(info + kYResolution, m.Y);
  info[kXCharSize] = m.CharWidth;
  info[kYCharSize] = m.CharHeight;
  info[kNumberOfPlanes] = (text || m.Model == kModelPlanar) ? 4 : 1;
  info[kBitsPerPixel] = m.Bits;
  info[kNumberOfBanks] = 1;
  info[kMemoryModel] = m.Model;
  info[kBankSize] = 0;
  info[kNumberOfImagePages] = ImagePages(m, scanLine);
  info[kReservedOne] = 1;
  if (m.Model == kModelDirect) PutColourFields(info, m.Bits);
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
  return (mode.Info[kWinAAttributes] & 1) != 0 || (mode.Info[kWinBAttributes] & 1) != 0;
}

void SetGranularity(AdapterImage& image, uint16_t kb) {
  for (AdapterMode& mode : image.Modes) {
    if (HasWindow(mode)) Put16(mode.Info + kWinGranularity, kb);
  }
}

// The profiles, each a change of the default card.

void NoVbe(AdapterImage& image) {
  // A plain VGA BIOS: AX comes back as it went in and nothing is filled.
  image = AdapterImage{};
  image.InfoStatus = kNotHandled4F00;
}

void No112h(AdapterImage& image) {
  AdapterMode& mode = Mode112h(image);
  mode.InfoStatus = kNotHandled4F01;
  std::memset(mode.Info, 0, sizeof mode.Info);
}

void Mode112h32Bits(AdapterImage& image) {
  uint8_t* info = Mode112h(image).Info;
  info[kBitsPerPixel] = 32;
  Put16(info + kBytesPerScanLine, 2560);
  PutColourFields(info, 32);
  info[kNumberOfImagePages] =
      static_cast<uint8_t>(kTotalMemoryBlocks * 65536ul / (2560ul * 480) - 1);
}

// A card without windows has no routine to move them either.
void NoWindow(AdapterImage& image) {
  uint8_t* info = Mode112h(image).Info;
  info[kWinAAttributes] = 0;
  info[kWinBAttributes] = 0;
  PutFar(info + kWinFuncPtr, 0, 0);
}

void SetModeFails(AdapterImage& image) { image.SetModeStatus = kNotHandled4F02; }

void Granularity4(AdapterImage& image) { SetGranularity(image, 4); }
void Granularity16(AdapterImage& image) { SetGranularity(image, 16); }

void WindowBOnly(AdapterImage& image) {
  for (AdapterMode& mode : image.Modes) {
    uint8_t* info = mode.Info;
    if ((info[kWinAAttributes] & 1) == 0) continue;
    info[kWinBAttributes] = info[kWinAAttributes];
    info[kWinAAttributes] = 0;
    Put16(info + kWinBSegment,
          static_cast<uint16_t>(info[kWinASegment] | info[kWinASegment + 1] << 8));
    Put16(info + kWinASegment, 0);
  }
}

void BothWindows(AdapterImage& image) {
  for (AdapterMode& mode : image.Modes) {
    uint8_t* info = mode.Info;
    if ((info[kModeAttributes] & kGraphics) == 0) continue;
    info[kWinBAttributes] = kWindowReadWrite;
    Put16(info + kWinBSegment, 0xB000);
  }
}

void OddModes(AdapterImage& image) {
  // 120h: the BIOS does not handle the information call for it.
  AdapterMode unavailable;
  unavailable.Number = 0x120;
  unavailable.InfoStatus = kNotHandled4F01;
  // 121h: listed, described, but not supported by the hardware (too little
  // memory on this board, say).
  AdapterMode unsupported = MakeMode({0x121, kModelDirect, 1600, 1200, 24, 8, 16});
  unsupported.Info[kModeAttributes] &= static_cast<uint8_t>(~kSupported);
  unsupported.Info[kNumberOfImagePages] = 0;
  // 122h: the call reports failure in the high byte only, and the record
  // holds a full description all the same.
  AdapterMode failedHigh = MakeMode({0x122, kModelPacked, 320, 240, 8, 8, 8});
  failedHigh.InfoStatus = kSupportedButFailed;
  image.Modes.push_back(unavailable);
  image.Modes.push_back(unsupported);
  image.Modes.push_back(failedHigh);
}

void TwoGigabytes(AdapterImage& image) { Put16(image.Info + kTotalMemory, 32768); }

void Granularity0(AdapterImage& image) { Put16(Mode112h(image).Info + kWinGranularity, 0); }
void Granularity48(AdapterImage& image) { Put16(Mode112h(image).Info + kWinGranularity, 48); }
void NilWindowFunc(AdapterImage& image) { PutFar(Mode112h(image).Info + kWinFuncPtr, 0, 0); }

void Unchanged(AdapterImage&) {}

struct Profile {
  const char* Name;
  void (*Apply)(AdapterImage&);
};

constexpr Profile kProfiles[] = {
    {"default", Unchanged},         {"no-vbe", NoVbe},           {"no-112h", No112h},
    {"112h-32bpp", Mode112h32Bits}, {"no-window", NoWindow},     {"setmode-fails", SetModeFails},
    {"gran-4k", Granularity4},      {"gran-16k", Granularity16}, {"window-b", WindowBOnly},
    {"both-windows", BothWindows},  {"odd-modes", OddModes},     {"2gb", TwoGigabytes},
    {"gran-0", Granularity0},       {"gran-48", Granularity48},  {"nil-winfunc", NilWindowFunc},
};

}  // namespace

AdapterImage DefaultAdapter() {
  AdapterImage image;
  image.InfoStatus = 0x004F;
  uint8_t* info = image.Info;
  std::memcpy(info + kVbeSignature, "VESA", 4);
  Put16(info + kVbeVersion, 0x0200);
  PutFar(info + kOemStringPtr, kRomSegment, kOemOffset);
  // Capabilities: DAC switchable to 8 bits per primary colour.
  info[kCapabilities] = 0x01;
  PutFar(info + kVideoModePtr, kRomSegment, kModeListOffset);
  Put16(info + kTotalMemory, kTotalMemoryBlocks);
  for (const ModeShape& shape : kModes) image.Modes.push_back(MakeMode(shape));
  std::memcpy(image.Oem, kOemString, sizeof kOemString);
  image.SetModeStatus = 0x004F;
  return image;
}

std::vector<std::string> AdapterProfileNames() {
  std::vector<std::string> names;
  for (const Profile& profile : kProfiles) names.emplace_back(profile.Name);
  return names;
}

bool BuiltinAdapter(const std::string& name, AdapterImage& image) {
  for (const Profile& profile : kProfiles) {
    if (name == profile.Name) {
      image = DefaultAdapter();
      profile.Apply(image);
      return true;
    }
  }
  return false;
}

}  // namespace host
