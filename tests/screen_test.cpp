// The banked screen on the substitute adapter: set-up, bank selection and
// pixel access through the window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/vbe.h"
#include "screen_fixture.h"

namespace {

// Returns a reference into the image, so a test edits the mode record in place and must do so
// before Open installs the image. An unlisted number aborts the test program.
ModeInfoBlock& ModeBlock(host::AdapterImage& image, uint16_t number) {
  for (host::AdapterMode& m : image.Modes) {
    if (m.Number == number) return m.Info;
  }
  std::abort();
}

class ScreenTest : public ScreenFixture {};

TEST_F(ScreenTest, InitReportsPromptsAndOpensMode112h) {
  Open();
  EXPECT_EQ(screen.Width, 640);
  EXPECT_EQ(screen.Height, 480);
  EXPECT_EQ(screen.CenterX(), 320);
  EXPECT_EQ(screen.CenterY(), 240);
  EXPECT_EQ(Display.BytesPerLine, 1920);
  EXPECT_EQ(Display.BankFactor, 1);
  EXPECT_EQ(Display.WindowNumber, 0);
  EXPECT_EQ(Display.WindowSegment, 0xA000);
  // -1 equals no bank, so the first pixel access has to move the window, even for bank 0.
  EXPECT_EQ(Display.CurrentBank, -1);
  EXPECT_EQ(Machine().Mode().Mode, 0x112);
  ASSERT_GE(out.size(), 11u);
  EXPECT_EQ(out.substr(out.size() - 11), "Press ENTER");
  screen.Done();
  EXPECT_EQ(Machine().Mode().Mode, 0x03);
}

// 641 / 2 = 320.5 and 481 / 2 = 240.5; both halves are dropped.
TEST_F(ScreenTest, CentreTruncates) {
  Screen odd{};
  odd.Width = 641;
  odd.Height = 481;
  EXPECT_EQ(odd.CenterX(), 320);
  EXPECT_EQ(odd.CenterY(), 240);
}

TEST_F(ScreenTest, WindowMovesOnlyWhenTheBankChanges) {
  Open();
  screen.PutPixel(0, 0, 1, 2, 3);
  screen.PutPixel(1, 0, 1, 2, 3);
  ASSERT_EQ(Machine().WindowCalls.size(), 1u);
  EXPECT_EQ(Machine().WindowCalls[0].Position, 0);
  // Bank 0 is still selected here; forgetting it makes the next pixel in the same bank call the
  // window function again.
  screen.ResetBank();
  screen.PutPixel(2, 0, 1, 2, 3);
  ASSERT_EQ(Machine().WindowCalls.size(), 2u);
  EXPECT_EQ(Machine().WindowCalls[1].Position, 0);
  EXPECT_EQ(Machine().WindowCalls[1].Func, Display.WindowFunc);
  EXPECT_EQ(Machine().WindowCalls[1].Window, 0);
}

// Window positions count granules, so a 64 KB bank spans 64 / granularity of them: at 4 KB the
// factor is 16 and bank 14 lies at position 14 * 16 = 224.
TEST_F(ScreenTest, BankPositionsFollowTheGranularity) {
  struct {
    uint16_t granularity, factor;
  } cases[] = {{64, 1}, {16, 4}, {4, 16}, {1, 64}};
  for (const auto& c : cases) {
    host::AdapterImage image = host::DefaultAdapter();
    ModeBlock(image, 0x112).WinGranularity = c.granularity;
    Open(image);
    EXPECT_EQ(Display.BankFactor, c.factor);
    // 479 * 1,920 + 3 * 639 = 921,597, which is 4,093 bytes into bank 14.
    screen.PutPixel(639, 479, 9, 8, 7);  // bank 14
    screen.PutPixel(0, 40, 9, 8, 7);     // bank 1
    ASSERT_EQ(Machine().WindowCalls.size(), 2u);
    EXPECT_EQ(Machine().WindowCalls[0].Position, 14 * c.factor);
    EXPECT_EQ(Machine().WindowCalls[1].Position, 1 * c.factor);
    // Whatever the granularity, the bytes land at the same linear address.
    EXPECT_EQ(PixelBytes(639, 479), "\x07\x08\x09");
    EXPECT_EQ(PixelBytes(0, 40), "\x07\x08\x09");
  }
}

TEST_F(ScreenTest, PixelBytesAndBankEdges) {
  Open();
  screen.PutPixel(0, 0, 0x11, 0x22, 0x33);
  EXPECT_EQ(std::memcmp(&Machine().FrameBuffer()[0], "\x33\x22\x11", 3), 0);

  // The last pixel: the three bytes below offset 4,096 of bank 14.
  screen.PutPixel(639, 479, 0x44, 0x55, 0x66);
  EXPECT_EQ(std::memcmp(&Machine().FrameBuffer()[14 * 65536 + 4093], "\x66\x55\x44", 3), 0);
  EXPECT_EQ(Display.CurrentBank, 14);

  // (85, 34) starts at 65,535: blue is the last byte of bank 0, green and
  // red the first two of bank 1.
  Machine().WindowCalls.clear();
  screen.ResetBank();
  screen.PutPixel(85, 34, 0x77, 0x88, 0x99);
  EXPECT_EQ(std::memcmp(&Machine().FrameBuffer()[65535], "\x99\x88\x77", 3), 0);
  ASSERT_EQ(Machine().WindowCalls.size(), 2u);
  EXPECT_EQ(Machine().WindowCalls[0].Position, 0);
  EXPECT_EQ(Machine().WindowCalls[1].Position, 1);
  EXPECT_EQ(Display.CurrentBank, 1);

  uint8_t b, g, r;
  // Bank 1 is still selected from the write, so the read has to go back to bank 0 for blue.
  screen.GetPixel(85, 34, b, g, r);
  EXPECT_EQ(b, 0x99);
  EXPECT_EQ(g, 0x88);
  EXPECT_EQ(r, 0x77);
}

TEST_F(ScreenTest, EveryStraddlingPixelRoundTrips) {
  Open();
  // Banks 0 to 14 meet at 14 boundaries. Those at 3, 6, 9 and 12 times 65,536 are divisible by
  // three and fall between pixels; each of the other ten splits one pixel, after its first byte or
  // its second.
  const int straddling[][2] = {{85, 34},  {170, 68},  {341, 136}, {426, 170}, {597, 238},
                               {42, 273}, {213, 341}, {298, 375}, {469, 443}, {554, 477}};
  for (const auto& p : straddling) {
    uint32_t L = (uint32_t)p[1] * 1920 + 3 * p[0];
    EXPECT_NE(L >> 16, (L + 2) >> 16) << p[0] << "," << p[1];
    screen.PutPixel((int16_t)p[0], (int16_t)p[1], 0x1AB, 0x2CD, 0x3EF);  // low bytes stored
    uint8_t b, g, r;
    // With the bank forgotten, the read must select both banks itself instead of relying on where
    // PutPixel left the window.
    screen.ResetBank();
    screen.GetPixel((int16_t)p[0], (int16_t)p[1], b, g, r);
    EXPECT_EQ(b, 0xEF);
    EXPECT_EQ(g, 0xCD);
    EXPECT_EQ(r, 0xAB);
    EXPECT_EQ(PixelBytes(p[0], p[1]), "\xEF\xCD\xAB");
  }
}

// Each pixel access moves the window exactly as its three bytes reached one
// by one, blue first, would: every pixel of the screen written in scan
// order, then read back in reverse order (which enters each straddling pixel
// from the bank above it), on every card whose window steps the tests use.
TEST_F(ScreenTest, PixelAccessMovesTheWindowAsItsBytesInTurn) {
  for (const char* profile :
       {"default", "gran-4k", "gran-16k", "gran-16k-2048", "nil-winfunc", "window-b"}) {
    SCOPED_TRACE(profile);
    host::AdapterImage image;
    ASSERT_TRUE(host::BuiltinAdapter(profile, image));
    Open(image);
    const uint32_t pitch = Display.BytesPerLine;
    auto at = [pitch](int x, int y) { return (uint32_t)y * pitch + 3 * x; };
    BankTrail trail;
    for (int16_t y = 0; y < 480; ++y) {
      for (int16_t x = 0; x < 640; ++x) {
        screen.PutPixel(x, y, (uint16_t)(x + 0x100), (uint16_t)y, (uint16_t)(x ^ y));
        trail.Pixel(at(x, y));
      }
    }
    screen.ResetBank();
    trail.Forget();
    int wrong = 0;
    for (int16_t y = 479; y >= 0; --y) {
      for (int16_t x = 639; x >= 0; --x) {
        uint8_t b, g, r;
        screen.GetPixel(x, y, b, g, r);
        trail.Pixel(at(x, y));
        const uint8_t* bytes = &Machine().FrameBuffer()[at(x, y)];
        wrong += b != (uint8_t)(x ^ y) || g != (uint8_t)y || r != (uint8_t)x;
        wrong += bytes[0] != b || bytes[1] != g || bytes[2] != r;
      }
    }
    EXPECT_EQ(wrong, 0);
    std::vector<uint16_t> expected;
    for (uint16_t bank : trail.Banks) expected.push_back((uint16_t)(bank * Display.BankFactor));
    EXPECT_EQ(CalledPositions(Machine().WindowCalls), expected);
  }
}

TEST_F(ScreenTest, ClearZeroesFifteenWholeBanks) {
  Open();
  auto& fb = Machine().FrameBuffer();
  // The picture takes 921,600 bytes, a little over 14 banks, so whole-bank clearing runs to 15.
  // The buffer must be larger still for the untouched byte checked below.
  ASSERT_GT(fb.size(), 15u * 65536);
  std::fill(fb.begin(), fb.end(), 0xAA);
  screen.Clear();
  EXPECT_EQ(Display.CurrentBank, 14);
  for (size_t bank = 0; bank < 15; ++bank) {
    EXPECT_EQ(fb[bank * 65536], 0) << bank;
    EXPECT_EQ(fb[bank * 65536 + 65535], 0) << bank;
  }
  // The loop above looks only at bank edges; this count covers all 983,040 bytes.
  EXPECT_EQ(std::count(fb.begin(), fb.begin() + 15 * 65536, 0), 15 * 65536);
  EXPECT_EQ(fb[15 * 65536], 0xAA);  // the 16th bank is not touched
  ASSERT_EQ(Machine().WindowCalls.size(), 15u);
  for (uint16_t bank = 0; bank < 15; ++bank) EXPECT_EQ(Machine().WindowCalls[bank].Position, bank);
}

// Window B is chosen where A's attributes are 0, and its number must then reach the window
// function too, or the wrong window would move.
TEST_F(ScreenTest, WindowChoice) {
  struct {
    const char* name;
    uint8_t winA, winB;
    uint16_t segA, segB, number, segment;
  } cases[] = {
      {"A only", 7, 0, 0xA000, 0, 0, 0xA000},
      {"B only", 0, 7, 0, 0xA000, 1, 0xA000},
      {"both: A wins", 7, 7, 0xA000, 0xB000, 0, 0xA000},
  };
  for (const auto& c : cases) {
    host::AdapterImage image = host::DefaultAdapter();
    ModeInfoBlock& m = ModeBlock(image, 0x112);
    m.WinAAttributes = c.winA;
    m.WinBAttributes = c.winB;
    m.WinASegment = c.segA;
    m.WinBSegment = c.segB;
    Open(image);
    EXPECT_EQ(Display.WindowNumber, c.number) << c.name;
    EXPECT_EQ(Display.WindowSegment, c.segment) << c.name;
    screen.PutPixel(10, 100, 1, 2, 3);
    EXPECT_EQ(PixelBytes(10, 100), "\x03\x02\x01") << c.name;
    // The pixel starts at 192,030 and lies wholly in bank 2, so one call is enough.
    ASSERT_EQ(Machine().WindowCalls.size(), 1u);
    EXPECT_EQ(Machine().WindowCalls[0].Window, c.number) << c.name;
  }
}

// The window moves by a far call of the card's routine while it is sound;
// by 4F05h for a nil routine, and after the first call for one that takes
// a word too many from the stack. Either way each pixel lands in its bank.
TEST_F(ScreenTest, TheRoutineOr4F05hMovesTheWindow) {
  struct {
    const char* name;
    const char* profile;
    // Of the window calls in order: whether the routine, and whether 4F05h,
    // was called.
    std::vector<bool> routine, bios;
  } cases[] = {
      {"sound routine", "default", {true, true, true}, {false, false, false}},
      {"nil routine", "nil-winfunc", {false, false, false}, {true, true, true}},
      {"unsound routine", "unsound-winfunc", {true, false, false}, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::AdapterImage image;
    ASSERT_TRUE(host::BuiltinAdapter(c.profile, image));
    Open(image);
    screen.PutPixel(85, 34, 1, 2, 3);  // the last byte of bank 0 and two of bank 1
    screen.PutPixel(639, 479, 4, 5, 6);
    ASSERT_EQ(Machine().WindowCalls.size(), c.bios.size());
    for (size_t i = 0; i < c.bios.size(); ++i) {
      EXPECT_EQ(Machine().WindowCalls[i].Routine, c.routine[i]) << i;
      EXPECT_EQ(Machine().WindowCalls[i].Bios, c.bios[i]) << i;
      EXPECT_EQ(Machine().WindowCalls[i].Func, Display.WindowFunc) << i;
    }
    EXPECT_EQ(PixelBytes(85, 34), "\x03\x02\x01");
    EXPECT_EQ(PixelBytes(639, 479), "\x06\x05\x04");
  }
}

// Once found unsound, the routine is never called again, through every
// bank of a clear; the next card is tried anew.
TEST_F(ScreenTest, AnUnsoundRoutineIsNotCalledAgain) {
  host::AdapterImage image;
  ASSERT_TRUE(host::BuiltinAdapter("unsound-winfunc", image));
  Open(image);
  screen.Clear();
  ASSERT_EQ(Machine().WindowCalls.size(), 15u);
  EXPECT_TRUE(Machine().WindowCalls[0].Routine);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(Machine().WindowCalls[i].Routine, i == 0) << i;
    EXPECT_TRUE(Machine().WindowCalls[i].Bios) << i;
  }
  // A new card is tried anew.
  Open(host::DefaultAdapter());
  screen.Clear();
  for (const host::WindowCall& call : Machine().WindowCalls) {
    EXPECT_TRUE(call.Routine);
    EXPECT_FALSE(call.Bios);
  }
}

}  // namespace
