// The bitmap export on the substitute adapter: the file byte for byte, the
// wipe of the screen, and what a failed save leaves behind. Each test runs
// in a fresh temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/vbe.h"
#include "program_runner.h"
#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;

const size_t FileSize = 921654;
const size_t HeaderSize = 54;
// Outside the pixels (spare line bytes, memory past the frame): must survive.
const uint8_t Untouched = 0xA5;

// The 54 header bytes, little-endian, spelled out.
const uint8_t HeaderBytes[HeaderSize] = {
    'B',  'M',                                       // bfType
    0x36, 0x10, 0x0E, 0x00,                          // bfSize 921,654
    0x00, 0x00, 0x00, 0x00,                          // bfReserved1, bfReserved2
    0x36, 0x00, 0x00, 0x00,                          // bfOffBits 54
    0x28, 0x00, 0x00, 0x00,                          // biSize 40
    0x80, 0x02, 0x00, 0x00,                          // biWidth 640
    0xE0, 0x01, 0x00, 0x00,                          // biHeight 480
    0x01, 0x00, 0x18, 0x00,                          // biPlanes 1, biBitCount 24
    0x00, 0x00, 0x00, 0x00,                          // biCompression 0
    0x00, 0x10, 0x0E, 0x00,                          // biSizeImage 921,600
    0xCE, 0x0E, 0x00, 0x00,                          // biXPelsPerMeter 3,790
    0xD8, 0x0E, 0x00, 0x00,                          // biYPelsPerMeter 3,800
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // biClrUsed, biClrImportant
};

// Every entry below `folder`: files with their content, folders marked.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(e.path(), folder).string();
    entries[name] = e.is_directory() ? "<folder>" : ReadFile(e.path().string());
  }
  return entries;
}

std::string Names(const std::map<std::string, std::string>& entries) {
  std::string names;
  for (const auto& e : entries) names += " " + e.first;
  return names;
}

::testing::AssertionResult SameFile(const std::string& file, const std::string& expected) {
  if (file == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < file.size() && at < expected.size() && file[at] == expected[at]) ++at;
  auto failure = ::testing::AssertionFailure()
                 << "size " << file.size() << ", expected " << expected.size()
                 << "; first difference at byte " << at;
  if (at >= HeaderSize) {
    size_t data = at - HeaderSize;
    failure << " (file row " << data / 1920 << ", byte " << data % 1920 << " of it)";
  }
  return failure;
}

class BmpTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    Open();
    folder = MakeTempFolder();
    home = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(home, 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
  }

  void TearDown() override {
    if (home >= 0) {
      EXPECT_EQ(::fchdir(home), 0);
      ::close(home);
    }
    ScreenFixture::TearDown();
  }

  // Fills the 480 lines of pixels with bytes from a fixed seed and
  // everything else of the frame buffer with Untouched; returns the picture.
  std::vector<uint8_t> FillScreen(uint32_t seed, size_t bytesPerLine = 1920) {
    auto& fb = Machine().FrameBuffer();
    std::fill(fb.begin(), fb.end(), Untouched);
    std::mt19937 random(seed);
    for (size_t y = 0; y < 480; ++y) {
      for (size_t i = 0; i < 1920; ++i) fb[y * bytesPerLine + i] = (uint8_t)random();
    }
    return std::vector<uint8_t>(fb.begin(), fb.end());
  }

  // The file that the picture must give: header, then rows bottom first.
  static std::string ExpectedFile(const std::vector<uint8_t>& picture, size_t bytesPerLine = 1920) {
    std::string file(reinterpret_cast<const char*>(HeaderBytes), HeaderSize);
    for (int y = 479; y >= 0; --y) {
      file.append(reinterpret_cast<const char*>(&picture[y * bytesPerLine]), 1920);
    }
    return file;
  }

  // Every pixel byte is zero and every other byte as it was.
  ::testing::AssertionResult Wiped(const std::vector<uint8_t>& picture,
                                   size_t bytesPerLine = 1920) {
    const auto& fb = Machine().FrameBuffer();
    for (size_t at = 0; at < fb.size(); ++at) {
      bool pixel = at < 480 * bytesPerLine && at % bytesPerLine < 1920;
      uint8_t expected = pixel ? 0 : picture[at];
      if (fb[at] != expected) {
        return ::testing::AssertionFailure()
               << "frame byte " << at << " is " << (int)fb[at] << ", expected " << (int)expected;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::string folder;
  int home = -1;
};

TEST_F(BmpTest, WritesHeaderAndRowsBottomFirst) {
  std::vector<uint8_t> picture = FillScreen(1);
  EXPECT_TRUE(screen.SaveBmp("GLINTO.BMP"));

  std::string file = ReadFile("GLINTO.BMP");
  ASSERT_EQ(file.size(), FileSize);
  EXPECT_EQ(std::memcmp(file.data(), HeaderBytes, HeaderSize), 0);
  // The bottom-left pixel opens the data, the top-right one ends it.
  EXPECT_EQ(file.substr(54, 3),
            std::string(reinterpret_cast<const char*>(&picture[479 * 1920]), 3));
  EXPECT_EQ(file.substr(FileSize - 3),
            std::string(reinterpret_cast<const char*>(&picture[639 * 3]), 3));
  EXPECT_TRUE(SameFile(file, ExpectedFile(picture)));
  EXPECT_TRUE(Wiped(picture));

  // Nothing else is left in the folder, and the file has the mode that a
  // plain create gives.
  EXPECT_EQ(Names(Listing(folder)), " GLINTO.BMP");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat("GLINTO.BMP", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_F(BmpTest, OneColourRepeatsBlueGreenRed) {
  for (int16_t y = 0; y < 480; ++y) {
    for (int16_t x = 0; x < 640; ++x) screen.PutPixel(x, y, 0x112, 0x34, 0xAB);
  }
  EXPECT_TRUE(screen.SaveBmp("GLINTO.BMP"));
  std::string file = ReadFile("GLINTO.BMP");
  ASSERT_EQ(file.size(), FileSize);
  std::string data;
  for (int i = 0; i < 640 * 480; ++i) data += "\xAB\x34\x12";
  EXPECT_TRUE(SameFile(file.substr(HeaderSize), data));
}

// The save reads and blanks whole runs of pixels at once, yet the window
// moves exactly as when each pixel is read and blanked in turn, bottom row
// first and left to right: only where the scan crosses into another bank,
// back and forth at a pixel that straddles two banks. On every card whose
// window steps the tests use, and with lines of 1,920 bytes (ten
// straddling pixels, four bank boundaries between two pixels of a row) and
// of 2,048 (every boundary at the start of a line).
TEST_F(BmpTest, ScansBottomRowFirstAndMovesTheWindowAsPixelByPixel) {
  struct {
    const char* profile;
    uint16_t bytesPerLine;
    int straddling, edgesInARow;
  } cases[] = {
      {"default", 1920, 10, 4},      {"gran-4k", 1920, 10, 4},     {"gran-16k", 1920, 10, 4},
      {"gran-16k-2048", 2048, 0, 0}, {"nil-winfunc", 1920, 10, 4}, {"window-b", 1920, 10, 4},
  };
  uint32_t seed = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    host::AdapterImage image;
    ASSERT_TRUE(host::BuiltinAdapter(c.profile, image));
    Open(image);
    ASSERT_EQ(Display.BytesPerLine, c.bytesPerLine);
    std::vector<uint8_t> picture = FillScreen(seed++, c.bytesPerLine);
    screen.PutPixel(639, 479, 1, 2, 3);  // bank 14 current: the scan must forget it
    picture[479 * c.bytesPerLine + 3 * 639] = 3;
    picture[479 * c.bytesPerLine + 3 * 639 + 1] = 2;
    picture[479 * c.bytesPerLine + 3 * 639 + 2] = 1;
    Machine().WindowCalls.clear();
    EXPECT_TRUE(screen.SaveBmp("GLINTO.BMP"));

    // The fixture has the pixels that show the fault.
    int straddling = 0, edgesInARow = 0;
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) {
        uint32_t at = y * c.bytesPerLine + 3 * x;
        straddling += (at >> 16) != ((at + 2) >> 16);
        edgesInARow += x > 0 && at % 65536 == 0;
      }
    }
    EXPECT_EQ(straddling, c.straddling);
    EXPECT_EQ(edgesInARow, c.edgesInARow);

    std::vector<uint16_t> expected;
    for (uint16_t bank : SaveBanks(c.bytesPerLine)) {
      expected.push_back((uint16_t)(bank * Display.BankFactor));
    }
    EXPECT_EQ(CalledPositions(Machine().WindowCalls), expected);
    EXPECT_EQ(Display.CurrentBank, 0);
    EXPECT_TRUE(SameFile(ReadFile("GLINTO.BMP"), ExpectedFile(picture, c.bytesPerLine)));
    EXPECT_TRUE(Wiped(picture, c.bytesPerLine));
  }
}

TEST_F(BmpTest, ReplacesAnExistingFile) {
  struct {
    const char* name;
    std::string older;
  } cases[] = {
      {"GLINTO.BMP", std::string(1000000, '\xEE')},
      {"GLINTO.BMP", "short"},
      {"GLINTO.BMP", ""},
      {"pictures/GLINTO.BMP", std::string(FileSize, '\x11')},
  };
  fs::create_directory("pictures");
  uint32_t seed = 10;
  for (const auto& c : cases) {
    WriteFile(c.name, c.older);
    std::vector<uint8_t> picture = FillScreen(seed++);
    EXPECT_TRUE(screen.SaveBmp(c.name)) << c.name;
    EXPECT_TRUE(SameFile(ReadFile(c.name), ExpectedFile(picture))) << c.name;
    EXPECT_TRUE(Wiped(picture)) << c.name;
  }
  EXPECT_EQ(Names(Listing(folder)), " GLINTO.BMP pictures pictures/GLINTO.BMP");
}

// Width, height and row length of the file are fixed: neither the screen's
// size fields nor spare bytes at the end of each line change them.
TEST_F(BmpTest, FileGeometryIsFixed) {
  host::AdapterImage image = host::DefaultAdapter();
  for (host::AdapterMode& m : image.Modes) {
    if (m.Number == 0x112) m.Info.BytesPerScanLine = 2048;
  }
  Open(image);
  ASSERT_EQ(Display.BytesPerLine, 2048);
  screen.Width = 320;
  screen.Height = 200;
  std::vector<uint8_t> picture = FillScreen(3, 2048);
  EXPECT_TRUE(screen.SaveBmp("GLINTO.BMP"));
  EXPECT_TRUE(SameFile(ReadFile("GLINTO.BMP"), ExpectedFile(picture, 2048)));
  EXPECT_TRUE(Wiped(picture, 2048));
}

// A save that cannot complete says so, still wipes the whole screen, and
// leaves the folder as it was: the older file intact, no partial or
// temporary file.
TEST_F(BmpTest, FailedSaveWipesAndKeepsTheOlderFile) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto limitFileSize = [&saved]() {
    // Writes past the limit then fail with EFBIG instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = saved;
    low.rlim_cur = 54 + 1920 * 100 + 7;  // in the middle of a row
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  };
  auto unlimit = [&saved]() {
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);
  };
  auto nothing = []() {};
  struct Case {
    const char* what;
    const char* name;
    std::function<void()> prepare, before, after;
  } cases[] = {
      {"file size limit", "GLINTO.BMP", [] { WriteFile("GLINTO.BMP", "older picture"); },
       limitFileSize, unlimit},
      {"name is a folder", "GLINTO.BMP", [] { fs::create_directory("GLINTO.BMP"); }, nothing,
       nothing},
      {"folder is a file", "plain/GLINTO.BMP", [] { WriteFile("plain", "a plain file"); }, nothing,
       nothing},
      {"missing folder", "absent/GLINTO.BMP", nothing, nothing, nothing},
      {"current folder removed", "GLINTO.BMP",
       [] {
         fs::create_directory("gone");
         ASSERT_EQ(::chdir("gone"), 0);
         ASSERT_EQ(::rmdir("../gone"), 0);
       },
       nothing, nothing},
  };
  uint32_t seed = 20;
  for (Case& c : cases) {
    std::string place = folder + "/" + c.what;
    fs::create_directory(place);
    ASSERT_EQ(::chdir(place.c_str()), 0);
    c.prepare();
    std::map<std::string, std::string> listing = Listing(place);
    std::vector<uint8_t> picture = FillScreen(seed++);

    c.before();
    bool saved = screen.SaveBmp(c.name);
    c.after();

    EXPECT_FALSE(saved) << c.what;
    EXPECT_TRUE(Wiped(picture)) << c.what;
    EXPECT_EQ(Listing(place), listing) << c.what << ": now" << Names(Listing(place));
    ASSERT_EQ(::chdir(folder.c_str()), 0);
  }

  // Failed writes give their file handle back: many in a row, then a save
  // that works.
  for (int i = 0; i < 12; ++i) {
    limitFileSize();
    bool saved = screen.SaveBmp("GLINTO.BMP");
    unlimit();
    ASSERT_FALSE(saved) << i;
  }
  std::vector<uint8_t> picture = FillScreen(seed);
  EXPECT_TRUE(screen.SaveBmp("GLINTO.BMP"));
  EXPECT_TRUE(SameFile(ReadFile("GLINTO.BMP"), ExpectedFile(picture)));
  for (const auto& e : Listing(folder)) EXPECT_EQ(e.first.find(".glinto"), std::string::npos);
}

}  // namespace
