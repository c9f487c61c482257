// A Screen opened on the substitute adapter, inside the test process, with
// the console captured.
#ifndef GLINTO_TESTS_SCREEN_FIXTURE_H
#define GLINTO_TESTS_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/screen.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/console.h"
#include "platform/host/machine.h"
#include "platform/host/start.h"

typedef std::set<std::pair<int, int>> PixelSet;

// The banks that the window shows in turn, from an unknown bank on, while
// the bytes at the given linear addresses are reached one by one.
class BankTrail {
 public:
  void Touch(uint32_t linear) {
    int bank = (int)(linear >> 16);
    if (bank != current_) Banks.push_back((uint16_t)bank);
    current_ = bank;
  }
  // The three bytes of the pixel at `at`, blue first.
  void Pixel(uint32_t at) {
    for (uint32_t b = 0; b < 3; ++b) Touch(at + b);
  }
  void Forget() { current_ = -1; }
  std::vector<uint16_t> Banks;

 private:
  int current_ = -1;
};

// The banks of a save that reads and then blanks each pixel in turn, bottom
// row first, from an unknown bank on, with lines of `bytesPerLine` bytes.
std::vector<uint16_t> SaveBanks(uint16_t bytesPerLine);

// The window positions of `calls`, with each call's window and routine
// checked against the display's.
std::vector<uint16_t> CalledPositions(const std::vector<host::WindowCall>& calls);

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs `image`, opens the screen with one ENTER on standard input.
  void Open(const host::AdapterImage& image);
  void Open() { Open(host::DefaultAdapter()); }

  host::Machine& Machine() { return host::TheMachine(); }
  // The three frame-buffer bytes of pixel (x, y): blue, green, red.
  std::string PixelBytes(int x, int y);

  std::string out;
  Screen screen{};
};

#endif
