// The one reading of the frame memory that the captures and the live views
// share, under any geometry a card may claim, and the captures' bounds: a
// copy never reads past the memory nor takes more than its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "platform/host/live/handover.h"
#include "platform/host/machine.h"
#include "program_runner.h"

namespace {

// The reading, pixel by pixel and byte by byte: what every copy must give.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& memory, size_t size, uint16_t width,
                              uint16_t height, uint16_t pitch) {
  std::vector<uint8_t> out;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < 3u * width; ++x) {
      size_t at = y * pitch + x;
      out.push_back(at < size ? memory[at] : 0);
    }
  }
  return out;
}

struct Geometry {
  const char* name;
  uint16_t width, height, pitch;
  size_t memory;  // bytes of frame memory there are
};

// Pitches a card may claim, and memory that ends anywhere.
const Geometry Geometries[] = {
    {"rows of their own size", 7, 5, 21, 200},
    {"spare bytes after each row", 7, 5, 32, 200},
    {"pitch smaller than a row: rows overlap", 8, 6, 10, 200},
    {"odd pitch, not a whole pixel", 5, 6, 7, 200},
    {"pitch 0: every row is the first", 6, 4, 0, 200},
    {"pitch 1", 6, 4, 1, 200},
    {"memory ends inside a pixel", 7, 5, 21, 52},
    {"memory ends before the second row", 7, 5, 32, 30},
    {"no memory at all", 4, 3, 12, 0},
    {"65535 x 3 at pitch 1920, little memory", 65535, 3, 1920, 4000},
    {"3 x 65535 at pitch 65535, little memory", 3, 65535, 65535, 70000},
    {"nothing to show", 0, 9, 21, 200},
};

std::vector<uint8_t> Numbered(size_t size) {
  std::vector<uint8_t> memory(size);
  for (size_t i = 0; i < size; ++i) memory[i] = (uint8_t)(i * 7 + 1);
  return memory;
}

// The copy never reads past `size` bytes (a sanitizer build sees it at
// once: the memory is exactly that long) and gives the reading above.
TEST(PictureCopy, ReadsTheFrameMemoryAsFarAsItGoesForAnyPitch) {
  for (const Geometry& g : Geometries) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> memory = Numbered(g.memory);
    std::vector<uint8_t> out(host::PictureBytes(g.width, g.height) + 1, 0xEE);
    host::CopyPicture(memory.data(), memory.size(), g.width, g.height, g.pitch, out.data());
    EXPECT_EQ(out.back(), 0xEE) << "written past the picture";
    out.pop_back();
    EXPECT_TRUE(out == Expected(memory, memory.size(), g.width, g.height, g.pitch));
  }
}

// The hand-over gives the view the same reading, with no allocation after
// its Prepare: the two buffers go back and forth.
TEST(PictureCopy, TheViewsFrameIsTheSameReading) {
  for (const Geometry& g : Geometries) {
    SCOPED_TRACE(g.name);
    std::vector<uint8_t> memory = Numbered(g.memory);
    host::live::HandOver handOver;
    ASSERT_TRUE(handOver.Prepare(g.width, g.height));
    host::live::Frame shown;
    std::vector<const uint8_t*> buffers;
    for (int n = 0; n < 4; ++n) {
      memory.assign(memory.size(), (uint8_t)n);
      if (n == 0) memory = Numbered(g.memory);
      handOver.Publish(memory.data(), memory.size(), g.pitch, n);
      ASSERT_TRUE(handOver.Take(shown));
      EXPECT_EQ(shown.Width, g.width);
      EXPECT_EQ(shown.Height, g.height);
      EXPECT_EQ(shown.Wait, n);
      EXPECT_TRUE(shown.Bytes == Expected(memory, memory.size(), g.width, g.height, g.pitch));
      if (std::find(buffers.begin(), buffers.end(), shown.Bytes.data()) == buffers.end())
        buffers.push_back(shown.Bytes.data());
    }
    if (host::PictureBytes(g.width, g.height) > 0) {
      EXPECT_EQ(buffers.size(), 2u) << "a frame was allocated after Prepare";
    }
  }
}

// A capture and the live view read one picture, whatever the pitch: the
// capture is the view's frame with red and blue in PNG order.
TEST(PictureCopy, TheCaptureIsTheViewsFrame) {
  for (uint16_t pitch : {1920, 1280, 1283, 0, 3}) {
    SCOPED_TRACE(pitch);
    host::AdapterImage image = host::DefaultAdapter();
    for (host::AdapterMode& mode : image.Modes) {
      if (mode.Number == 0x112) mode.Info.BytesPerScanLine = pitch;
    }
    host::Machine machine;
    ASSERT_TRUE(machine.Install(image));
    ASSERT_EQ(machine.SetMode(0x112), 0x004F);
    host::FrameMemory& frame = machine.FrameBuffer();
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (uint8_t)(i * 13 + i / 251);
    const host::ScreenMode& mode = machine.Mode();
    host::live::HandOver handOver;
    ASSERT_TRUE(handOver.Prepare(mode.Width, mode.Height));
    handOver.Publish(frame.data(), frame.size(), mode.BytesPerLine, 0);
    host::live::Frame shown;
    ASSERT_TRUE(handOver.Take(shown));
    std::vector<uint8_t> rgb = machine.ScreenRgb();
    ASSERT_EQ(rgb.size(), shown.Bytes.size());
    for (size_t at = 0; at < rgb.size(); at += 3) std::swap(rgb[at], rgb[at + 2]);
    EXPECT_TRUE(rgb == shown.Bytes);
  }
}

// A recorded adapter: the default card with mode 112h of the given size.
std::string CardOf(uint16_t width, uint16_t height, uint16_t pitch) {
  host::AdapterImage image = host::DefaultAdapter();
  for (host::AdapterMode& mode : image.Modes) {
    if (mode.Number != 0x112) continue;
    mode.Info.XResolution = width;
    mode.Info.YResolution = height;
    mode.Info.BytesPerScanLine = pitch;
  }
  std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  std::string path = MakeTempFolder() + "/adapter.vbe";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// A sanitizer reserves more address space than any limit here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool Sanitized = true;
#else
const bool Sanitized = false;
#endif

int Lines(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// Captures bigger than their limit are not taken, captures that the
// machine cannot hold neither: one line each, and the run ends as it would
// without captures, its picture the same. A card of 4000 x 4000 fits the
// limit and is captured when the memory is there.
TEST(PictureCopy, ACaptureBeyondItsLimitOrTheMachinesMemoryIsNotTaken) {
  const long MB = 1 << 20;
  struct {
    const char* name;
    uint16_t width, height, pitch;
    long limit;
    const char* line;  // the start of the one line on standard error, or ""
  } cases[] = {
      {"65535 x 65535, 24 GB of copies", 65535, 65535, 1920, 1024 * MB,
       "glinto: a capture of 65535 x 65535 pixels would need 24576 MB, more than its 256 MB"},
      {"6000 x 6000 within the limit, not within 100 MB", 6000, 6000, 18000, 100 * MB,
       "glinto: no memory for a capture of 6000 x 6000 pixels"},
      {"4000 x 4000 with room", 4000, 4000, 12000, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (Sanitized && c.limit >= 0) continue;
    const std::string card = CardOf(c.width, c.height, c.pitch);
    ProgramOptions plain;
    plain.Input = "\n\n\n";
    plain.Environment = {"GLINTO_DISPLAY=none", "GLINTO_ADAPTER=" + card};
    ASSERT_EQ(RunGlinto(plain).ExitCode, 0);
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.AddressSpaceLimit = c.limit;
    options.Environment = {"GLINTO_DISPLAY=none", "GLINTO_ADAPTER=" + card,
                           "GLINTO_CAPTURE=captures"};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err.rfind(c.line, 0), 0u) << run.Err;
    EXPECT_EQ(Lines(run.Err), *c.line ? 1 : 0) << run.Err;
    std::vector<std::string> captures;
    if (FileExists(options.Folder + "/captures"))
      captures = ListFolder(options.Folder + "/captures");
    if (*c.line) {
      EXPECT_TRUE(captures.empty());
    } else {
      EXPECT_EQ(captures, (std::vector<std::string>{"wait-2.png", "wait-3.png"}));
    }
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == ReadFile(plain.Folder + "/GLINTO.BMP"));
  }
}

// The folder in the warning stays on its line and cannot drive the
// terminal.
TEST(PictureCopy, TheCaptureFolderThatCannotBeMadeIsShownEscaped) {
  ProgramOptions options;
  options.Input = "\n\n\n";
  const std::string folder = MakeTempFolder() + "/gone/\x1b[2J\nred\x7f";
  options.Environment = {"GLINTO_DISPLAY=none", "GLINTO_CAPTURE=" + folder};
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string shown = folder.substr(0, folder.find('\x1b')) + "\\x1b[2J\\nred\\x7f";
  EXPECT_EQ(run.Err,
            "glinto: cannot make capture folder " + shown + ": No such file or directory\n");
  EXPECT_TRUE(FileExists(options.Folder + "/GLINTO.BMP"));
}

}  // namespace
