// A VBE call counts only when its status word is 004Fh: 4Fh in the low
// byte says the BIOS knows the function, but a high byte other than 00h
// says the call failed, whatever the BIOS left in the record. Each of the
// three calls is tried with the word alone changed, in the process and
// through the real program with a recorded card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/vbe.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "program_runner.h"
#include "screen_fixture.h"

namespace {

// 004Fh and words one bit or one byte away from it.
const uint16_t Statuses[] = {0x004F, 0x014F, 0x024F, 0x034F, 0x104F, 0x004E, 0x0000, 0x4F00};

host::AdapterMode& ModeOf(host::AdapterImage& image, uint16_t number) {
  for (host::AdapterMode& mode : image.Modes) {
    if (mode.Number == number) return mode;
  }
  ADD_FAILURE() << "no mode " << number;
  return image.Modes.front();
}

class VbeStatus : public ScreenFixture {};

TEST_F(VbeStatus, EachCallSucceedsOnlyWith004F) {
  for (uint16_t status : Statuses) {
    SCOPED_TRACE(::testing::Message() << "status " << std::hex << status);
    const bool success = status == 0x004F;

    host::AdapterImage image = host::DefaultAdapter();
    image.InfoStatus = status;
    ASSERT_TRUE(Machine().Install(image));
    VbeInfoBlock vbe;
    EXPECT_EQ(GetVbeInfo(vbe), success) << "4F00h";

    image = host::DefaultAdapter();
    ModeOf(image, 0x112).InfoStatus = status;
    ASSERT_TRUE(Machine().Install(image));
    ModeInfoBlock info;
    EXPECT_EQ(GetModeInfo(0x112, info), success) << "4F01h";
    EXPECT_TRUE(GetModeInfo(0x101, info)) << "4F01h of another mode";

    image = host::DefaultAdapter();
    image.SetModeStatus = status;
    ASSERT_TRUE(Machine().Install(image));
    EXPECT_EQ(SetVbeMode(0x112), success) << "4F02h";
    EXPECT_EQ(Machine().Mode().Graphics, success) << "the mode after 4F02h";
    Machine().SetTextMode();
  }
}

// A set-mode call answering 014Fh ends the set-up with its message: the
// run goes no further than a card that does not handle the call.
TEST_F(VbeStatus, SetModeAnswering014FEndsTheSetUp) {
  host::AdapterImage image = host::DefaultAdapter();
  image.SetModeStatus = 0x014F;
  EXPECT_EXIT(
      {
        // The console goes to standard error, which the death test reads.
        host::CaptureOutputForTest(nullptr);
        ::dup2(2, 1);
        Open(image);
      },
      ::testing::ExitedWithCode(1), "Press ENTERUnable to set VESA Mode 112h\r\n$");
}

// The default card with `change` made to it, recorded to a file for
// GLINTO_ADAPTER.
template <typename Change>
std::string Recorded(Change change) {
  host::AdapterImage image = host::DefaultAdapter();
  change(image);
  const std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  const std::string path = MakeTempFolder() + "/adapter.vbe";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

ProgramRun RunWith(const std::string& adapter, ProgramOptions& options) {
  options.Input = "\n\n\n";
  options.Environment = {"GLINTO_ADAPTER=" + adapter};
  return RunGlinto(options);
}

// The recorded records stay whole (signature, mode description): only the
// status words say that the calls failed.
TEST(VbeStatusRun, ControllerInformationAnswering014FIsNotAVesaCard) {
  ProgramOptions options;
  ProgramRun run =
      RunWith(Recorded([](host::AdapterImage& image) { image.InfoStatus = 0x014F; }), options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "Not a VESA card\r\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(ListFolder(options.Folder).empty());
}

TEST(VbeStatusRun, ListedModeAnswering014FIsShownUnavailableAndTheRunGoesOn) {
  ProgramOptions reference;
  ProgramRun plain = RunWith("default", reference);
  ASSERT_EQ(plain.ExitCode, 0);
  const std::string line = " mode 101h at $A000 Window=64K/64K banks - Graphic 640x480x256\r\n";
  const size_t at = plain.Out.find(line);
  ASSERT_NE(at, std::string::npos) << plain.Out;

  ProgramOptions options;
  ProgramRun run =
      RunWith(Recorded([](host::AdapterImage& image) { ModeOf(image, 0x101).InfoStatus = 0x014F; }),
              options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out,
            std::string(plain.Out).replace(at, line.size(), " mode 101h atunavailable ???\r\n"));
  EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
}

TEST(VbeStatusRun, Mode112hAnswering014FIsUnsupported) {
  ProgramOptions options;
  ProgramRun run =
      RunWith(Recorded([](host::AdapterImage& image) { ModeOf(image, 0x112).InfoStatus = 0x014F; }),
              options);
  EXPECT_EQ(run.ExitCode, 1);
  const std::string tail = "Press ENTERUnsupported mode 112h\r\n";
  ASSERT_GT(run.Out.size(), tail.size());
  EXPECT_EQ(run.Out.substr(run.Out.size() - tail.size()), tail);
  EXPECT_NE(run.Out.find(" mode 112h atunavailable ???\r\n"), std::string::npos) << run.Out;
  EXPECT_TRUE(ListFolder(options.Folder).empty());
}

}  // namespace
