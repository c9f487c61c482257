// The real glinto binary, run headless from start to exit code: what it
// prints, what it leaves in its folder, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "platform/host/capture.h"
#include "program_runner.h"

namespace {

// The whole report of the default card, one entry per line and without line ends. Tests compare
// the output byte for byte, so order and spacing count. The space after \x10 also ends the hex
// escape, which would otherwise take in any hex digits that follow.
const char* const DefaultReportLines[] = {
    "\x10 Tessaline TX-4000 VBE BIOS (Ver 2.0) 4096Ko",
    " mode 100h at $A000 Window=64K/64K banks - Graphic 640x400x256",
    " mode 101h at $A000 Window=64K/64K banks - Graphic 640x480x256",
    " mode 102h at $A000 Window=64K/64K banks - Graphic 800x600x16",
    " mode 103h at $A000 Window=64K/64K banks - Graphic 800x600x256",
    " mode 104h at $A000 Window=64K/64K banks - Graphic 1024x768x16",
    " mode 105h at $A000 Window=64K/64K banks - Graphic 1024x768x256",
    " mode 106h at $A000 Window=64K/64K banks - Graphic 1280x1024x16",
    " mode 107h at $A000 Window=64K/64K banks - Graphic 1280x1024x256",
    " mode 108h at $B800 Window=64K/64K banks - Text    80x60x16",
    " mode 109h at $B800 Window=64K/64K banks - Text    132x25x16",
    " mode 10Ah at $B800 Window=64K/64K banks - Text    132x43x16",
    " mode 10Bh at $B800 Window=64K/64K banks - Text    132x50x16",
    " mode 10Ch at $B800 Window=64K/64K banks - Text    132x60x16",
    " mode 10Dh at $A000 Window=64K/64K banks - Graphic 320x200x32768",
    " mode 10Eh at $A000 Window=64K/64K banks - Graphic 320x200x65536",
    " mode 10Fh at $A000 Window=64K/64K banks - Graphic 320x200x16777216",
    " mode 110h at $A000 Window=64K/64K banks - Graphic 640x480x32768",
    " mode 111h at $A000 Window=64K/64K banks - Graphic 640x480x65536",
    " mode 112h at $A000 Window=64K/64K banks - Graphic 640x480x16777216",
    " mode 113h at $A000 Window=64K/64K banks - Graphic 800x600x32768",
    " mode 114h at $A000 Window=64K/64K banks - Graphic 800x600x65536",
    " mode 115h at $A000 Window=64K/64K banks - Graphic 800x600x16777216",
    " mode 116h at $A000 Window=64K/64K banks - Graphic 1024x768x32768",
    " mode 117h at $A000 Window=64K/64K banks - Graphic 1024x768x65536",
    " mode 118h at $A000 Window=64K/64K banks - Graphic 1024x768x16777216",
    " mode 119h at $A000 Window=64K/64K banks - Graphic 1280x1024x32768",
    " mode 11Ah at $A000 Window=64K/64K banks - Graphic 1280x1024x65536",
    " mode 11Bh at $A000 Window=64K/64K banks - Graphic 1280x1024x16777216",
};

std::string DefaultReport() {
  std::string report;
  for (const char* line : DefaultReportLines) report += std::string(line) + "\r\n";
  return report;
}

// Reads four bytes, lowest first; `at + 3` must lie inside the string. The cast to uint8_t comes
// first because char may be signed, and a byte such as 0x80 would then fill the upper bits with
// ones. The bytes 36 10 0E 00 give 0x0E1036, which is 921,654.
uint32_t Le32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 |
         (uint32_t)(uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// FNV-1a, 64 bits: a fingerprint of a whole picture.
uint64_t Fingerprint(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h = 14695981039346656037ull;
  // Exclusive-or first, then multiply, with the product wrapping at 64 bits. The order of bytes
  // counts, so two swapped pixels change the result; empty data gives the starting value.
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// What the picture file and the plan view must hold, byte for byte. Pinned
// after the captures were inspected by eye and the plan figures below were
// checked against the drawing rules (see plan_test.cpp for the figures).
const uint64_t PictureFingerprint = 0x330a3fc16750b8bdull;
// Taken over the decoded pixels of the capture, so a different PNG compression does not change it.
// PictureFingerprint, in contrast, covers the whole BMP file with its header.
const uint64_t PlanFingerprint = 0x763a2998dffcc757ull;

TEST(ProgramRun, ThreeEntersGiveTheReportThePromptAndThePicture) {
  ProgramOptions options;
  options.Input = "\n\n\n";
  // The run fills in options.Folder, which is how the lines below find the picture.
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.ExitCode, 0);
  // The prompt appears once and without a line end, though three ENTERs are sent. Input comes from
  // a file, so no echo of it shows up in the output.
  EXPECT_EQ(run.Out, DefaultReport() + "Press ENTER");
  EXPECT_EQ(run.Err, "");

  std::string bmp = ReadFile(options.Folder + "/GLINTO.BMP");
  // 54 bytes of header and 480 rows of 640 x 3 = 1,920 bytes. 1,920 is a multiple of four, so the
  // rows need no padding. This is an ASSERT because the checks below read at fixed offsets.
  ASSERT_EQ(bmp.size(), 921654u);
  const unsigned char header[54] = {
      'B',  'M',  0x36, 0x10, 0x0E, 0,    0, 0, 0,    0, 54, 0, 0, 0,  // file header
      40,   0,    0,    0,    0x80, 2,    0, 0, 0xE0, 1, 0,  0,        // size, width, height
      1,    0,    24,   0,    0,    0,    0, 0,  // planes, bits, no compression
      0,    0x10, 0x0E, 0,                       // 921,600 bytes of pixels
      0xCE, 0x0E, 0,    0,    0xD8, 0x0E, 0, 0,  // 3,790 and 3,800 per metre
      0,    0,    0,    0,    0,    0,    0, 0};
  // The length is given because the header holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(bmp.substr(0, 54), std::string(reinterpret_cast<const char*>(header), 54));
  EXPECT_EQ(Le32(bmp, 2), 921654u);
  EXPECT_EQ(Le32(bmp, 34), 921600u);
  // The top-left corner misses every sphere: the background, 64 in each
  // channel, in the last row of the file.
  EXPECT_EQ(bmp.substr(54 + 479 * 1920, 3), "\x40\x40\x40");
  EXPECT_EQ(Fingerprint(bmp.data(), bmp.size()), PictureFingerprint);
  // Nothing else is left behind: no temporary file.
  EXPECT_EQ(ListFolder(options.Folder), std::vector<std::string>{"GLINTO.BMP"});
}

// Each profile makes the set-up fail at one point. The exit code is 1 and the message goes to
// standard output, not standard error. Without VBE there is no report either, so the message is
// the whole output.
TEST(ProgramRun, EverySetUpFailureEndsWithItsMessageAndNoFile) {
  const std::string prompt = "Press ENTER";
  struct {
    const char* profile;
    bool reportFirst;  // the report and the prompt come before the message
    const char* message;
  } cases[] = {
      {"no-vbe", false, "Not a VESA card"},
      {"no-112h", true, "Unsupported mode 112h"},
      {"112h-32bpp", true, "Mode 112h isn't a 16M color mode"},
      {"no-window", true, "Not VesaWin found ???"},
      {"setmode-fails", true, "Unable to set VESA Mode 112h"},
      {"gran-0", true, "Bad window granularity for mode 112h"},
      {"gran-48", true, "Bad window granularity for mode 112h"},
      {"gran-0-no-window-a", true, "Bad window granularity for mode 112h"},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {std::string("GLINTO_ADAPTER=") + c.profile};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 1) << c.profile;
    EXPECT_EQ(run.Err, "") << c.profile;
    std::string expected = std::string(c.message) + "\r\n";
    if (c.reportFirst) {
      // The length must be more than the tail, not just equal to it: something has to stand before
      // the prompt. It also keeps the subtraction below from wrapping around.
      ASSERT_GT(run.Out.size(), expected.size() + prompt.size()) << c.profile;
      // Compares just the end of the output. For "no-112h" that is the 11 characters of the prompt
      // and the 23 of "Unsupported mode 112h" with its line end, so the last 34.
      EXPECT_EQ(run.Out.substr(run.Out.size() - expected.size() - prompt.size()), prompt + expected)
          << c.profile;
      EXPECT_EQ(run.Out.rfind("\x10 ", 0), 0u) << c.profile;  // the report came first
    } else {
      EXPECT_EQ(run.Out, expected) << c.profile;
    }
    EXPECT_FALSE(FileExists(options.Folder + "/GLINTO.BMP")) << c.profile;
  }
}

// A recorded adapter: the default card with mode 112h changed by `change`.
template <typename Change>
std::string RecordedAdapter(Change change) {
  host::AdapterImage image = host::DefaultAdapter();
  for (host::AdapterMode& mode : image.Modes) {
    if (mode.Number == 0x112) change(mode.Info);
  }
  std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  std::string path = MakeTempFolder() + "/adapter.vbe";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// Most cases combine several conditions, and the message tells which one decides. With neither
// window and granularity 0, the granularity is named, so that check comes before the one for
// windows. A missing routine is no failure in itself: such cases end with the message of another
// condition.
TEST(ProgramRun, SetUpChecksComeInTheirOrder) {
  struct {
    const char* name;
    // Bit 0 decides whether the mode can be set: 0x1B has it and 0x1A does not.
    uint16_t attributes;
    // Bit 0 says that the window exists: 7 has it, while 6 keeps the other two bits but counts as
    // no window. Window B is 0 throughout, so window A alone decides.
    uint8_t windowA, windowB;
    uint16_t granularity;
    bool routine;
    const char* message;
  } cases[] = {
      {"neither window and no routine", 0x1B, 0, 0, 64, false, "Not VesaWin found ???"},
      {"neither window, a routine", 0x1B, 0, 0, 64, true, "Not VesaWin found ???"},
      {"neither window, granularity 0", 0x1B, 0, 0, 0, false,
       "Bad window granularity for mode 112h"},
      {"window A, granularity 48, no routine", 0x1B, 7, 0, 48, false,
       "Bad window granularity for mode 112h"},
      {"window A lacking its exists bit, granularity 0", 0x1B, 6, 0, 0, true,
       "Bad window granularity for mode 112h"},
      {"window A lacking its exists bit", 0x1B, 6, 0, 64, true, "Not VesaWin found ???"},
      {"no routine, a mode that cannot be set", 0x1A, 7, 0, 64, false,
       "Unable to set VESA Mode 112h"},
      {"a routine, a mode that cannot be set", 0x1A, 7, 0, 64, true,
       "Unable to set VESA Mode 112h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Input = "\n\n\n";
    // RecordedAdapter calls the lambda before it returns, so capturing the loop variable by
    // reference is enough. With `routine` true, the default card's pointer stays as it is.
    options.Environment = {"GLINTO_ADAPTER=" + RecordedAdapter([&](ModeInfoBlock& info) {
                             info.ModeAttributes = c.attributes;
                             info.WinAAttributes = c.windowA;
                             info.WinBAttributes = c.windowB;
                             info.WinGranularity = c.granularity;
                             if (!c.routine) info.WinFuncPtr = 0;
                           })};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "");
    const std::string tail = std::string("Press ENTER") + c.message + "\r\n";
    ASSERT_GT(run.Out.size(), tail.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - tail.size()), tail);
    // Neither a picture nor a temporary file may exist, since each of these runs fails before
    // there is anything to save.
    EXPECT_TRUE(ListFolder(options.Folder).empty());
  }
}

// The picture must not depend on how the card maps its memory. Only the exit code and the picture
// are compared, because some of these profiles print another report: "unlisted-112h" lacks a line
// and "oem-68" has a longer first one.
TEST(ProgramRun, AdaptersThatWorkGiveTheSamePicture) {
  ProgramOptions reference;
  reference.Input = "\n\n\n";
  // A fresh run serves as the reference instead of the pinned fingerprint, so this test still
  // tells whether the adapters agree when the picture itself has changed.
  ASSERT_EQ(RunGlinto(reference).ExitCode, 0);
  const std::string picture = ReadFile(reference.Folder + "/GLINTO.BMP");
  ASSERT_EQ(picture.size(), 921654u);
  for (const char* profile :
       {"gran-4k", "gran-16k", "window-b", "both-windows", "2gb", "unlisted-112h", "nil-winfunc",
        "gran-16k-2048", "oem-68", "unsound-winfunc"}) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {std::string("GLINTO_ADAPTER=") + profile};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0) << profile;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two pictures of 921,654 bytes
    // each.
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == picture) << profile;
  }
}

// Without a window routine, or with one that breaks its stack, the window
// moves by 4F05h: the whole run, the report as ever. A window B alone is
// moved the same way.
TEST(ProgramRun, The4F05hWayGivesTheWholeRun) {
  ProgramOptions reference;
  reference.Input = "\n\n\n";
  ASSERT_EQ(RunGlinto(reference).ExitCode, 0);
  const std::string picture = ReadFile(reference.Folder + "/GLINTO.BMP");
  struct {
    const char* name;
    uint8_t windowA, windowB;
    bool unsound;
  } cases[] = {
      {"window A, no routine", 7, 0, false},
      {"window B, no routine", 0, 7, false},
      {"window A, an unsound routine", 7, 0, true},
      {"window B, an unsound routine", 0, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::AdapterImage image = host::DefaultAdapter();
    for (host::AdapterMode& mode : image.Modes) {
      if (mode.Number != 0x112) continue;
      mode.Info.WinAAttributes = c.windowA;
      mode.Info.WinBAttributes = c.windowB;
      // Set in each case, so window B has an address where it is the only window. The report's
      // line for 112h then still reads $A000, and the full report can be compared below.
      mode.Info.WinBSegment = 0xA000;
      if (!c.unsound) mode.Info.WinFuncPtr = 0;
    }
    // The routine's pointer is left in place here: the program has to find a routine and cope with
    // what it does, unlike the cases where the pointer is 0.
    if (c.unsound) image.Routine = recording::RoutineUnsound;
    const std::vector<uint8_t> bytes = host::SerializeAdapter(image);
    const std::string path = MakeTempFolder() + "/adapter.vbe";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {"GLINTO_ADAPTER=" + path};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, DefaultReport() + "Press ENTER");
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == picture);
  }
}

// The report's first line holds the whole OEM string of 68 characters, as
// a card prints it; its recording keeps the last four after the first 64.
TEST(ProgramRun, TheWholeOemStringIsReported) {
  const std::string first =
      "\x10 Tessaline TX-4000 VBE BIOS, version 2.0 (C) 1996 Tessaline Graphics. (Ver 2.0) "
      "4096Ko\r\n";
  ProgramOptions options;
  options.Input = "\n\n\n";
  options.Environment = {"GLINTO_ADAPTER=oem-68"};
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out.substr(0, first.size()), first);

  host::AdapterImage image;
  // The same card is now replayed from files, once with its full recording and once with a
  // shortened one, to compare with the built-in profile run above.
  ASSERT_TRUE(host::BuiltinAdapter("oem-68", image));
  const std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  const std::string folder = MakeTempFolder();
  WriteFile(folder + "/oem.vbe", std::string(bytes.begin(), bytes.end()));
  // Without the last part, as the first recordings were: 64 bytes of it.
  WriteFile(folder + "/first-layout.vbe", std::string(bytes.begin(), bytes.end() - 4 - 5));
  ProgramOptions replay;
  replay.Input = "\n\n\n";
  replay.Environment = {"GLINTO_ADAPTER=" + folder + "/oem.vbe"};
  // The whole output is compared, not only the first line: a recording must replay exactly as the
  // built-in card does.
  EXPECT_EQ(RunGlinto(replay).Out, run.Out);
  ProgramOptions old;
  old.Input = "\n\n\n";
  old.Environment = {"GLINTO_ADAPTER=" + folder + "/first-layout.vbe"};
  const std::string cut =
      "\x10 Tessaline TX-4000 VBE BIOS, version 2.0 (C) 1996 Tessaline Graph (Ver 2.0) 4096Ko\r\n";
  EXPECT_EQ(RunGlinto(old).Out.substr(0, cut.size()), cut);
}

// A card that answers for 112h without listing it: a recording with the
// entry of 112h after the OEM bytes gives the whole run, its report without
// the line of 112h; the same recording in the first layout, without that
// entry, ends as it always did.
TEST(ProgramRun, AnUnlisted112hIsReplayedFromItsRecordedEntry) {
  host::AdapterImage image;
  ASSERT_TRUE(host::BuiltinAdapter("unlisted-112h", image));
  std::string report;
  for (const char* line : DefaultReportLines) {
    // find gives 0 only when the line begins with this text, so just the entry of 112h is left out
    // and the other 28 lines stay in their order.
    if (std::string(line).find(" mode 112h ") != 0) report += std::string(line) + "\r\n";
  }
  const std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  const std::string folder = MakeTempFolder();
  WriteFile(folder + "/unlisted.vbe", std::string(bytes.begin(), bytes.end()));
  // Shortened by 264 bytes, which takes away the recorded entry of 112h. The mode list is
  // untouched, so the report is the same in both runs and only what follows the prompt differs.
  WriteFile(folder + "/first-layout.vbe", std::string(bytes.begin(), bytes.end() - 260 - 4));

  ProgramOptions options;
  options.Input = "\n\n\n";
  options.Environment = {"GLINTO_ADAPTER=" + folder + "/unlisted.vbe"};
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, report + "Press ENTER");
  const std::string bmp = ReadFile(options.Folder + "/GLINTO.BMP");
  // The mode is missing from the list but still usable, so the picture must be the usual one to
  // the last byte.
  EXPECT_EQ(Fingerprint(bmp.data(), bmp.size()), PictureFingerprint);

  ProgramOptions first;
  first.Input = "\n\n\n";
  first.Environment = {"GLINTO_ADAPTER=" + folder + "/first-layout.vbe"};
  run = RunGlinto(first);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, report + "Press ENTERUnsupported mode 112h\r\n");
  EXPECT_FALSE(FileExists(first.Folder + "/GLINTO.BMP"));
}

// What is typed only paces the run. The end of input counts as an answer too: with an empty input
// the program must go on to the finished picture instead of waiting or failing.
TEST(ProgramRun, StandardInputCannotStopOrSteerTheRun) {
  // Longer than a pipe holds; the default options pass input through a file, so its size is no
  // concern here.
  const std::string longLine(200000, 'x');
  struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"no input at all", ""},
      {"one line, then the end", "\n"},
      {"lines without ENTER at the end", "a\nb\nc"},
      {"a very long first line", longLine + "\n\n\n"},
      {"binary bytes and carriage returns", std::string("\0\r\xFF\x1B[2J\n\r\n\x80\n", 11)},
  };
  ProgramOptions reference;
  reference.Input = "\n\n\n";
  ASSERT_EQ(RunGlinto(reference).ExitCode, 0);
  const std::string picture = ReadFile(reference.Folder + "/GLINTO.BMP");
  for (const auto& c : cases) {
    ProgramOptions options;
    options.Input = c.input;
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0) << c.name;
    EXPECT_EQ(run.Out, DefaultReport() + "Press ENTER") << c.name;
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == picture) << c.name;
  }
}

TEST(ProgramRun, UnwritableFolderIsReportedAndLeavesNoFile) {
  // A folder that no longer exists: the run cannot create anything in it.
  ProgramOptions gone;
  gone.Input = "\n\n\n";
  // The child enters the folder and then removes it, so the program starts in a current folder
  // that no longer has a name, where no file can be created.
  gone.RemoveFolderFirst = true;
  ProgramRun run = RunGlinto(gone);
  EXPECT_EQ(run.ExitCode, 1);
  // The report and the prompt come out in full, so the failure shows only when the picture is to
  // be saved.
  EXPECT_EQ(run.Out, DefaultReport() + "Press ENTER");
  EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
  // The program must not bring the folder back in order to save its file.
  EXPECT_FALSE(FileExists(gone.Folder));

  // A disk that fills up part way: the older picture stays as it was.
  ProgramOptions full;
  // Made here rather than by the run, so that the older picture is in place before the program
  // starts.
  full.Folder = MakeTempFolder();
  WriteFile(full.Folder + "/GLINTO.BMP", "an older picture");
  full.Input = "\n\n\n";
  // Well below the 921,654 bytes of the picture, so writing fails part way, while the report,
  // which also goes to a file, fits easily. SIGXFSZ ends a process by default, so exit code 1 also
  // shows that the program does not die of it.
  full.FileSizeLimit = 100000;
  run = RunGlinto(full);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
  EXPECT_EQ(ReadFile(full.Folder + "/GLINTO.BMP"), "an older picture");
  // The half-written data must be gone too, under whatever name it was written.
  EXPECT_EQ(ListFolder(full.Folder), std::vector<std::string>{"GLINTO.BMP"});
}

TEST(ProgramRun, AnExistingPictureIsReplaced) {
  ProgramOptions options;
  options.Folder = MakeTempFolder();
  // Longer than the new picture on purpose: writing over the old file without cutting it would
  // leave a tail, and the size would stay at 2,000,000.
  WriteFile(options.Folder + "/GLINTO.BMP", std::string(2000000, 'z'));
  options.Input = "\n\n\n";
  ASSERT_EQ(RunGlinto(options).ExitCode, 0);
  std::string bmp = ReadFile(options.Folder + "/GLINTO.BMP");
  EXPECT_EQ(bmp.size(), 921654u);
  EXPECT_EQ(Fingerprint(bmp.data(), bmp.size()), PictureFingerprint);
}

TEST(ProgramRun, CapturesShowThePlanAndThePicture) {
  ProgramOptions options;
  options.Input = "\n\n\n";
  std::string shots = MakeTempFolder();
  options.Environment = {"GLINTO_CAPTURE=" + shots};
  ProgramRun run = RunGlinto(options);
  ASSERT_EQ(run.ExitCode, 0);
  // Three ENTERs but two captures: nothing is expected for the first wait. The exact list also
  // rules out stray files in the capture folder.
  EXPECT_EQ(ListFolder(shots), (std::vector<std::string>{"wait-2.png", "wait-3.png"}));

  std::vector<uint8_t> plan, image;
  uint16_t width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(host::ReadPng(shots + "/wait-2.png", width, height, plan, error)) << error;
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(Fingerprint(plan.data(), plan.size()), PlanFingerprint);
  ASSERT_TRUE(host::ReadPng(shots + "/wait-3.png", width, height, image, error)) << error;
  // The captured picture is the file's picture, rows top first and RGB.
  std::string bmp = ReadFile(options.Folder + "/GLINTO.BMP");
  ASSERT_EQ(bmp.size(), 921654u);
  // Both sizes are asserted before the loop, which indexes the two buffers without further checks.
  // The capture has no header, hence 54 bytes less.
  ASSERT_EQ(image.size(), 921600u);
  // Differences are counted and checked once, so a wrong picture gives one failure instead of up
  // to 307,200.
  size_t mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Row y of the capture is row 479 - y of the file: y = 0 reads at 919,734 and y = 479 at 54.
      // The file holds blue, green, red, so the comparison below swaps the first and third bytes.
      const char* f = &bmp[54 + (size_t)(479 - y) * 1920 + 3 * x];
      const uint8_t* c = &image[(size_t)y * 1920 + 3 * x];
      if (c[0] != (uint8_t)f[2] || c[1] != (uint8_t)f[1] || c[2] != (uint8_t)f[0]) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(ProgramRun, CaptureFolderThatCannotBeWrittenDoesNotStopTheRun) {
  ProgramOptions options;
  options.Input = "\n\n\n";
  options.Environment = {"GLINTO_CAPTURE=/nonexistent/glinto-shots"};
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, DefaultReport() + "Press ENTER");
  EXPECT_NE(run.Err.find("/nonexistent/glinto-shots"), std::string::npos) << run.Err;
  // A normal run makes two captures, yet the message may come only once.
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP").size(), 921654u);
}

// Each value is refused, and the message that names it must stay one line of plain text. Exit code
// 2 sets a bad setting apart from the 1 of a failed set-up, and standard output stays empty.
TEST(ProgramRun, SettingsAreEchoedWithTheirUnsafeBytesEscaped) {
  // A value with line ends or terminal controls must still give one line,
  // and one that drives no terminal.
  struct {
    const char* variable;
    std::string value;
    const char* shown;  // how the bytes appear in the message
  } cases[] = {
      {"GLINTO_ADAPTER", "two\nlines", "two\\nlines"},
      {"GLINTO_ADAPTER", "\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"GLINTO_ADAPTER", "back\rwards\x7f", "back\\rwards\\x7f"},
      {"GLINTO_ADAPTER", "quote\" and \\", "quote\\\" and \\\\"},
      {"GLINTO_DISPLAY", "tv\n", "tv\\n"},
      {"GLINTO_DISPLAY", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"GLINTO_DISPLAY", "caf\xc3\xa9 \xc2\x9b \xff", "caf\xc3\xa9 \\xc2\\x9b \\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    ProgramOptions options;
    options.Input = "\n\n\n";
    // A GLINTO_DISPLAY given here replaces the "none" that the runner sets by default.
    options.Environment = {std::string(c.variable) + "=" + c.value};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    // Asserted first, since back() on an empty string is undefined.
    ASSERT_FALSE(run.Err.empty());
    EXPECT_EQ(run.Err.back(), '\n');
    const std::string line = run.Err.substr(0, run.Err.size() - 1);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
      // Without the cast, bytes from 0x80 up could be negative where char is signed, and the
      // accented letter would count as a control character.
      return (unsigned char)ch < 0x20 || ch == 0x7F;
    })) << ::testing::PrintToString(line);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
  }
}

TEST(ProgramRun, UnknownAdapterIsRefusedBeforeAnyOutput) {
  // One value is a bare name that matches no profile, the other a path to a file that does not
  // exist. Both are refused alike, before the report starts and with one line that repeats the
  // value.
  for (const char* value : {"no-such-card", "/nonexistent/adapter.bin"}) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {std::string("GLINTO_ADAPTER=") + value};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 2) << value;
    EXPECT_EQ(run.Out, "") << value;
    EXPECT_NE(run.Err.find(value), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_FALSE(FileExists(options.Folder + "/GLINTO.BMP")) << value;
  }
}

}  // namespace
