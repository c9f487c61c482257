// The program run inside the test process, where the simulated machine can
// be looked at when the run is over.
#include "app/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/console.h"
#include "platform/host/machine.h"
#include "platform/host/start.h"
#include "program_runner.h"
#include "screen_fixture.h"

namespace {

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Start();
    host::CaptureOutputForTest(&out);
    host::TheMachine().Install(host::DefaultAdapter());
    host::SetInputForTest("\n\n\n");
    folder = MakeTempFolder();
    ASSERT_EQ(getcwd(home, sizeof home), home);
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  void TearDown() override {
    host::CaptureOutputForTest(nullptr);
    host::TheMachine().WithoutCoprocessor = false;
    ASSERT_EQ(chdir(home), 0);
  }
  std::string out, folder;
  char home[4096];
};

TEST_F(RunTest, EndsInTextModeWithTheScreenWipedBlack) {
  ASSERT_EQ(RunProgram(), 0);
  host::Machine& machine = host::TheMachine();
  EXPECT_FALSE(machine.Mode().Graphics);
  EXPECT_EQ(machine.Mode().Mode, 0x03);
  const auto& fb = machine.FrameBuffer();
  EXPECT_TRUE(std::all_of(fb.begin(), fb.begin() + 921600, [](uint8_t b) { return b == 0; }));
  // The size is a 54-byte BMP header plus 640 x 480 x 3 = 921600 bytes of pixels.
  EXPECT_EQ(ReadFile(folder + "/GLINTO.BMP").size(), 921654u);
  EXPECT_EQ(out.substr(out.size() - 11), "Press ENTER");
}

// A whole run ends with the save, which moves the window as a read and a
// blank of each pixel in turn would, from an unknown bank on.
TEST_F(RunTest, TheSaveEndsTheWindowCallsOfAWholeRun) {
  for (const char* profile : {"default", "gran-4k", "gran-16k", "gran-16k-2048", "nil-winfunc"}) {
    SCOPED_TRACE(profile);
    host::AdapterImage image;
    ASSERT_TRUE(host::BuiltinAdapter(profile, image));
    host::Machine& machine = host::TheMachine();
    machine.Install(image);
    host::SetInputForTest("\n\n\n");
    machine.WindowCalls.clear();
    ASSERT_EQ(RunProgram(), 0);
    std::vector<uint16_t> expected;
    for (uint16_t bank : SaveBanks(Display.BytesPerLine)) {
      expected.push_back((uint16_t)(bank * Display.BankFactor));
    }
    std::vector<uint16_t> positions = CalledPositions(machine.WindowCalls);
    ASSERT_GT(positions.size(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(positions.end() - (long)expected.size(), positions.end()),
              expected);
    EXPECT_EQ(ReadFile(folder + "/GLINTO.BMP"), Picture());
  }
}

TEST_F(RunTest, WithoutCoprocessorNothingElseHappens) {
  // Set after SetUp and before the run; TearDown clears it again for later tests.
  host::TheMachine().WithoutCoprocessor = true;
  EXPECT_EQ(RunProgram(), 255);
  EXPECT_EQ(out, "Numeric co-processor required\r\n");
  // No adapter call, no mode switch, no wait, no file.
  EXPECT_FALSE(host::TheMachine().Mode().Graphics);
  EXPECT_TRUE(host::TheMachine().WindowCalls.empty());
  EXPECT_TRUE(ListFolder(folder).empty());
}

}  // namespace
