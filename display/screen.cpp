// Set-up and close-down of mode 112h, bank selection and pixel access.
#include "display/screen.h"

#include "display/console.h"
#include "display/vbe.h"

// Init fills this record, and pixel access depends on it: SelectBank compares against CurrentBank,
// so code that moves the window by another route must call ResetBank afterwards.
DisplayUnit Display;

namespace {

const uint16_t Mode112h = 0x112;
// At 1920 bytes per line, 480 rows take 921,600 bytes, a little over 14 banks of 65,536, so the
// fifteenth is needed.
const int16_t BanksCleared = 15;

void StoreByte(uint32_t linear, uint16_t value) {
  SelectBank((int16_t)(linear >> 16));
  platform::WindowWrite(Display.WindowSegment, (uint16_t)linear, (uint8_t)value);
}

uint8_t LoadByte(uint32_t linear) {
  SelectBank((int16_t)(linear >> 16));
  return platform::WindowRead(Display.WindowSegment, (uint16_t)linear);
}

// Widening y first keeps the product in 32 bits: with 1920 bytes per line, (639, 479) gives
// 919,680 + 1917 = 921,597.
uint32_t PixelAddress(int16_t x, int16_t y) {
  return (uint32_t)(uint16_t)y * Display.BytesPerLine + (uint16_t)(3 * x);
}

}  // namespace

void SelectBank(int16_t bank) {
  if (bank == Display.CurrentBank) return;
  Display.CurrentBank = bank;
  platform::WindowControl(Display.WindowFunc, Display.WindowNumber,
                          (uint16_t)((uint16_t)bank * Display.BankFactor));
}

void Screen::Init() {
  ReportAdapter();
  WriteText("Press ENTER");
  platform::WaitForEnter();

  VbeInfoBlock vbe;
  if (!GetVbeInfo(vbe)) Fatal("Not a VESA card");
  ModeInfoBlock mode;
  if (!GetModeInfo(Mode112h, mode)) Fatal("Unsupported mode 112h");
  if (mode.BitsPerPixel != 24) Fatal("Mode 112h isn't a 16M color mode");

  Width = (int16_t)mode.XResolution;
  Height = (int16_t)mode.YResolution;
  Display.WindowFunc = mode.WinFuncPtr;
  // A bank must begin at a whole window position; this guards the division.
  if (mode.WinGranularity == 0 || 64 % mode.WinGranularity != 0) {
    Fatal("Bad window granularity for mode 112h");
  }
  // Converts 64 KB banks to window positions: a granularity of 4 KB gives 16, so bank 3 is at
  // position 48.
  Display.BankFactor = (uint16_t)(64 / mode.WinGranularity);
  Display.BytesPerLine = mode.BytesPerScanLine;

  if (mode.WinAAttributes & WindowExists) {
    Display.WindowNumber = 0;
    Display.WindowSegment = mode.WinASegment;
  } else if (mode.WinBAttributes & WindowExists) {
    Display.WindowNumber = 1;
    Display.WindowSegment = mode.WinBSegment;
  } else {
    Fatal("Not VesaWin found ???");
  }

  // The mode changes only after the checks above, so their messages are written before the switch.
  if (!SetVbeMode(Mode112h)) Fatal("Unable to set VESA Mode 112h");
  // No bank has number -1, so the first access is sure to position the window.
  Display.CurrentBank = -1;
}

void Screen::Done() { platform::SetTextMode(); }

void Screen::ResetBank() { Display.CurrentBank = -1; }

// A pixel whose three bytes lie in one bank needs one bank check and one
// block access; the ten that straddle a bank boundary go byte by byte.
void Screen::PutPixel(int16_t x, int16_t y, uint16_t red, uint16_t green, uint16_t blue) {
  uint32_t L = PixelAddress(x, y);
  uint16_t offset = (uint16_t)L;
  // FFFDh is the last offset with room for three bytes. At 1920 bytes per line, pixel (85, 34)
  // starts at 65,535: blue ends bank 0, while green and red open bank 1.
  if (offset <= 0xFFFD) {
    SelectBank((int16_t)(L >> 16));
    const uint8_t bytes[3] = {(uint8_t)blue, (uint8_t)green, (uint8_t)red};
    platform::WindowWriteBlock(Display.WindowSegment, offset, bytes, 3);
    return;
  }
  StoreByte(L, blue);
  StoreByte(L + 1, green);
  StoreByte(L + 2, red);
}

void Screen::GetPixel(int16_t x, int16_t y, uint8_t& blue, uint8_t& green, uint8_t& red) {
  uint32_t L = PixelAddress(x, y);
  uint16_t offset = (uint16_t)L;
  if (offset <= 0xFFFD) {
    SelectBank((int16_t)(L >> 16));
    uint8_t bytes[3];
    platform::WindowReadBlock(Display.WindowSegment, offset, bytes, 3);
    blue = bytes[0];
    green = bytes[1];
    red = bytes[2];
    return;
  }
  // Each load selects its own bank, so the window may move partway through the pixel.
  blue = LoadByte(L);
  green = LoadByte(L + 1);
  red = LoadByte(L + 2);
}

// Leaves the window on bank 14, with CurrentBank in step, so drawing can follow without ResetBank.
void Screen::Clear() {
  for (int16_t bank = 0; bank < BanksCleared; ++bank) {
    SelectBank(bank);
    platform::WindowFill(Display.WindowSegment, 0);
  }
}
