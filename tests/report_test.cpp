// The hexadecimal formatter and the adapter report, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/vbe.h"
#include "screen_fixture.h"

namespace {

// Compares generated text with literal strings, first for HexStr alone and then for the whole
// adapter report. Hex builds its string from Digits and Length, so the check covers the stored
// length and needs no terminator. For the report, table rows of ModeSpec become a simulated
// adapter through MakeMode and MakeAdapter. Report installs that adapter, runs ReportAdapter and
// returns what was captured, so installation has to come before the run.
std::string Hex(uint16_t value, uint16_t digits) {
  HexString s = HexStr(value, digits);
  return std::string(s.Digits, s.Length);
}

// The second argument is a minimum width: 0x13 at width 3 gains one zero and gives 013, while
// 0xFFFF at width 3 still gives all four digits. Zero at width 0 must yield one digit, not an
// empty string.
TEST(HexStrTest, PadsToTheMinimumAndNeverCuts) {
  struct {
    uint16_t value, digits;
    const char* text;
  } cases[] = {
      {0, 3, "000"},       {0x13, 3, "013"}, {0x112, 3, "112"}, {0xA000, 4, "A000"},
      {0xFFFF, 3, "FFFF"}, {0, 0, "0"},      {0xABC, 1, "ABC"}, {0x1F, 8, "0000001F"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.value, c.digits), c.text) << c.value;
  // Width 255 for the value 1 means 254 zeros and then the digit, 255 characters in all.
  std::string longest(254, '0');
  longest += '1';
  EXPECT_EQ(Hex(1, 255), longest);
}

// The tables fill this by position, so reordering the fields would silently change their meaning.
// The status comes last with the VBE success value 0x004F as its default, so a row names it only
// to make the information call fail.
struct ModeSpec {
  uint16_t number;
  uint16_t attributes;
  uint8_t winA, winB;
  uint16_t granularity, size, segA, segB, x, y;
  uint8_t bpp;
  uint16_t status = 0x004F;
};

host::AdapterMode MakeMode(const ModeSpec& s) {
  host::AdapterMode m;
  m.Number = s.number;
  m.InfoStatus = s.status;
  // Zeroing the block first gives the fields that no ModeSpec sets a known value instead of stack
  // contents.
  ModeInfoBlock info;
  std::memset(&info, 0, sizeof info);
  info.ModeAttributes = s.attributes;
  info.WinAAttributes = s.winA;
  info.WinBAttributes = s.winB;
  info.WinGranularity = s.granularity;
  info.WinSize = s.size;
  info.WinASegment = s.segA;
  info.WinBSegment = s.segB;
  info.XResolution = s.x;
  info.YResolution = s.y;
  info.BitsPerPixel = s.bpp;
  m.Info = info;
  return m;
}

// An adapter with the given controller fields and modes, OEM text at
// C000:0100 and the mode list at C000:0200.
host::AdapterImage MakeAdapter(const std::vector<ModeSpec>& modes, uint16_t version = 0x0102,
                               uint16_t blocks = 16, const char* oem = "ACME VGA",
                               bool nilOem = false) {
  host::AdapterImage image;
  VbeInfoBlock info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(info.VbeSignature, "VESA", 4);
  info.VbeVersion = version;
  // A real-mode far pointer keeps its segment in the high 16 bits and its offset in the low 16.
  // With nilOem the pointer is 0 but the text is still copied into the image, so a report that
  // ignored the pointer would show the name and fail the test.
  info.OemStringPtr = nilOem ? 0 : 0xC0000100u;
  info.VideoModePtr = 0xC0000200u;
  info.TotalMemory = blocks;
  image.Info = info;
  std::strncpy(reinterpret_cast<char*>(image.Oem), oem, sizeof image.Oem - 1);
  for (const ModeSpec& s : modes) image.Modes.push_back(MakeMode(s));
  return image;
}

class ReportTest : public ScreenFixture {
 protected:
  std::string Report(const host::AdapterImage& image) {
    Machine().Install(image);
    // Clearing after the installation leaves only the text of this one report, which lets the
    // tests call Report repeatedly in a loop.
    out.clear();
    ReportAdapter();
    return out;
  }
};

// The attributes of a usual graphics mode. The row for an unsupported mode clears ModeSupported
// from this value and leaves the other bits set.
const uint16_t Graphic = ModeSupported | ModeExtendedInfo | ModeColor | ModeGraphics;

// The version prints as high byte, dot, low byte, so 0x0102 gives 1.2. Memory is counted in 64 KB
// blocks: 16 blocks give 1024Ko. From 1024 blocks on, the product (65536) no longer fits 16 bits,
// and 32768 blocks need 2097152. A nil OEM pointer leaves the name empty, hence the two spaces in
// that line.
TEST_F(ReportTest, AdapterLine) {
  struct {
    uint16_t version, blocks;
    bool nilOem;
    const char* line;
  } cases[] = {
      {0x0102, 16, false, "\x10 ACME VGA (Ver 1.2) 1024Ko\r\n"},
      {0x0200, 64, false, "\x10 ACME VGA (Ver 2.0) 4096Ko\r\n"},
      {0x0300, 1, true, "\x10  (Ver 3.0) 64Ko\r\n"},
      {0x0200, 1023, false, "\x10 ACME VGA (Ver 2.0) 65472Ko\r\n"},
      {0x0200, 1024, false, "\x10 ACME VGA (Ver 2.0) 65536Ko\r\n"},
      {0x0200, 32768, false, "\x10 ACME VGA (Ver 2.0) 2097152Ko\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Report(MakeAdapter({}, c.version, c.blocks, "ACME VGA", c.nilOem)), c.line);
  }
}

// Window= shows the size and then the granularity, the latter padded to two places, so 4 prints as
// " 4K" and 128 simply widens the field. The colour count is 2 to the power of the bits per pixel:
// 4 bits give 16, and 32 bits give 4294967296, one more than a 32-bit unsigned integer holds.
// Without extended information the resolution is left out even when the block holds one, as in
// mode 102h. In the last three rows the text follows "at" with no space.
TEST_F(ReportTest, ModeLines) {
  const uint16_t textExtended = ModeSupported | ModeExtendedInfo | ModeColor;
  struct {
    const char* name;
    ModeSpec mode;
    const char* line;
  } cases[] = {
      {"the example",
       {0x101, Graphic, 7, 0, 64, 64, 0xA000, 0, 640, 480, 8},
       " mode 101h at $A000 Window=64K/64K banks - Graphic 640x480x256\r\n"},
      {"4 KB granularity",
       {0x101, Graphic, 7, 0, 4, 64, 0xA000, 0, 640, 480, 8},
       " mode 101h at $A000 Window=64K/ 4K banks - Graphic 640x480x256\r\n"},
      {"both windows",
       {0x105, Graphic, 7, 7, 16, 32, 0xA000, 0xB000, 1024, 768, 8},
       " mode 105h at $A000 $B000 Window=32K/16K banks - Graphic 1024x768x256\r\n"},
      {"window B only",
       {0x100, Graphic, 0, 3, 64, 64, 0, 0xA000, 640, 400, 8},
       " mode 100h at $A000 Window=64K/64K banks - Graphic 640x400x256\r\n"},
      {"text with extended information",
       {0x108, textExtended, 7, 0, 32, 32, 0xB800, 0, 80, 25, 4},
       " mode 108h at $B800 Window=32K/32K banks - Text    80x25x16\r\n"},
      {"no extended information, colour",
       {0x102, ModeSupported | ModeColor | ModeGraphics, 7, 0, 64, 64, 0xA000, 0, 800, 600, 4},
       " mode 102h at $A000 Window=64K/64K banks - Graphic color\r\n"},
      {"no extended information, monochrome",
       {0x109, ModeSupported, 7, 0, 32, 32, 0xB000, 0, 0, 0, 0},
       " mode 109h at $B000 Window=32K/32K banks - Text    b&w\r\n"},
      {"24 bits",
       {0x112, Graphic, 7, 0, 64, 64, 0xA000, 0, 640, 480, 24},
       " mode 112h at $A000 Window=64K/64K banks - Graphic 640x480x16777216\r\n"},
      {"32 bits",
       {0x112, Graphic, 7, 0, 64, 64, 0xA000, 0, 640, 480, 32},
       " mode 112h at $A000 Window=64K/64K banks - Graphic 640x480x4294967296\r\n"},
      {"granularity of three digits",
       {0x11B, Graphic, 7, 0, 128, 128, 0xA000, 0, 1280, 1024, 24},
       " mode 11Bh at $A000 Window=128K/128K banks - Graphic 1280x1024x16777216\r\n"},
      {"two-digit mode number",
       {0x13, Graphic, 7, 0, 64, 64, 0xA000, 0, 320, 200, 8},
       " mode 013h at $A000 Window=64K/64K banks - Graphic 320x200x256\r\n"},
      {"information call unsupported",
       {0x120, Graphic, 7, 0, 64, 64, 0xA000, 0, 1, 1, 8, 0x0000},
       " mode 120h atunavailable ???\r\n"},
      {"information call failed",
       {0x121, Graphic, 7, 0, 64, 64, 0xA000, 0, 1, 1, 8, 0x014F},
       " mode 121h atunavailable ???\r\n"},
      {"not supported by the hardware",
       {0x122, Graphic & ~ModeSupported, 7, 0, 64, 64, 0xA000, 0, 1, 1, 8},
       " mode 122h atunsupported ???\r\n"},
  };
  const std::string adapterLine = "\x10 ACME VGA (Ver 1.2) 1024Ko\r\n";
  for (const auto& c : cases) {
    EXPECT_EQ(Report(MakeAdapter({c.mode})), adapterLine + c.line) << c.name;
  }
}

// The numbers are deliberately unsorted and the middle lookup fails, so the test shows that list
// order is kept and that a failure does not stop the listing. A line for the end mark would break
// the exact comparison.
TEST_F(ReportTest, EveryModeInListOrderAndTheEndMarkNeverLookedUp) {
  host::AdapterImage image = MakeAdapter({
      {0x101, Graphic, 7, 0, 64, 64, 0xA000, 0, 640, 480, 8},
      {0x120, Graphic, 7, 0, 64, 64, 0xA000, 0, 1, 1, 8, 0x014F},
      {0x100, Graphic, 7, 0, 64, 64, 0xA000, 0, 640, 400, 8},
  });
  EXPECT_EQ(Report(image),
            "\x10 ACME VGA (Ver 1.2) 1024Ko\r\n"
            " mode 101h at $A000 Window=64K/64K banks - Graphic 640x480x256\r\n"
            " mode 120h atunavailable ???\r\n"
            " mode 100h at $A000 Window=64K/64K banks - Graphic 640x400x256\r\n");
}

TEST_F(ReportTest, EmptyModeList) {
  EXPECT_EQ(Report(MakeAdapter({})), "\x10 ACME VGA (Ver 1.2) 1024Ko\r\n");
}

TEST_F(ReportTest, DefaultAdapterListsItsModesAnd112h) {
  std::string report = Report(host::DefaultAdapter());
  EXPECT_NE(report.find(" mode 112h at $A000 Window=64K/64K banks - Graphic 640x480x16777216\r\n"),
            std::string::npos)
      << report;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // report begins with the adapter line.
  EXPECT_EQ(report.rfind("\x10 ", 0), 0u);
}

}  // namespace
