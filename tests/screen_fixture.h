// A Screen opened on the substitute adapter, inside the test process, with
// the console captured.
#ifndef GLINTO_TESTS_SCREEN_FIXTURE_H
#define GLINTO_TESTS_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "display/screen.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/console.h"
#include "platform/host/machine.h"
#include "platform/host/start.h"

typedef std::set<std::pair<int, int>> PixelSet;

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
