// The substitute adapter of the host build: the default card, its profiles,
// and recorded adapter files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/adapters/load_adapter.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"

namespace {

using host::AdapterImage;
using host::AdapterMode;

uint16_t Get16(const uint8_t* info, size_t at) {
  return static_cast<uint16_t>(info[at] | info[at + 1] << 8);
}
uint32_t Get32(const uint8_t* info, size_t at) {
  return Get16(info, at) | static_cast<uint32_t>(Get16(info, at + 2)) << 16;
}

const AdapterMode* Find(const AdapterImage& image, uint16_t number) {
  for (const AdapterMode& mode : image.Modes) {
    if (mode.Number == number) return &mode;
  }
  return nullptr;
}

AdapterImage Profile(const std::string& name) {
  AdapterImage image;
  std::string error;
  EXPECT_TRUE(host::LoadAdapter(name.c_str(), image, error)) << error;
  return image;
}

// The VBE wrappers count a call as successful when the low status byte is 4Fh.
bool Succeeds(uint16_t status) { return (status & 0xFF) == 0x4F; }

// What the screen set-up makes of an image, by its checks in order: the
// message it ends with, or "" when mode 112h is set. The machine's answer to
// 4F01h for a mode that is not listed is taken to be a failure.
std::string SetUpOutcome(const AdapterImage& image) {
  if (!Succeeds(image.InfoStatus)) return "Not a VESA card";
  const AdapterMode* mode = Find(image, 0x112);
  if (mode == nullptr || !Succeeds(mode->InfoStatus)) return "Unsupported mode 112h";
  if (mode->Info[25] != 24) return "Mode 112h isn't a 16M color mode";
  const uint16_t granularity = Get16(mode->Info, 4);
  if (granularity == 0 || 64 % granularity != 0) return "Bad window granularity for mode 112h";
  if ((mode->Info[2] & 1) == 0 && (mode->Info[3] & 1) == 0) return "Not VesaWin found ???";
  if (Get32(mode->Info, 12) == 0) return "No window function for mode 112h";
  if (!Succeeds(image.SetModeStatus)) return "Unable to set VESA Mode 112h";
  return "";
}

// ---------------------------------------------------------------------------
// The default card.

TEST(DefaultAdapter, ControllerInformationAndOemText) {
  const AdapterImage image = host::DefaultAdapter();
  EXPECT_EQ(image.InfoStatus, 0x004F);
  EXPECT_EQ(std::memcmp(image.Info, "VESA", 4), 0);
  EXPECT_EQ(Get16(image.Info, 4), 0x0200);        // VbeVersion
  EXPECT_EQ(Get32(image.Info, 6), 0xC0000100u);   // OemStringPtr C000:0100
  EXPECT_EQ(Get32(image.Info, 14), 0xC0000180u);  // VideoModePtr C000:0180
  EXPECT_EQ(Get16(image.Info, 18), 64);           // TotalMemory, 4 MB
  const char* oem = reinterpret_cast<const char*>(image.Oem);
  const size_t length = strnlen(oem, sizeof image.Oem);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, sizeof image.Oem);  // NUL-terminated inside the 64 bytes
  EXPECT_EQ(image.SetModeStatus, 0x004F);
}

TEST(DefaultAdapter, ModeListIsTheUsualModesInOrder) {
  const AdapterImage image = host::DefaultAdapter();
  std::vector<uint16_t> numbers;
  for (const AdapterMode& mode : image.Modes) numbers.push_back(mode.Number);
  std::vector<uint16_t> expected;
  for (uint16_t m = 0x100; m <= 0x11B; ++m) expected.push_back(m);
  EXPECT_EQ(numbers, expected);
  // In the ROM segment the OEM bytes, then the list as the machine places it
  // (FFFFh included), then the window routine, none overlapping.
  const uint32_t oem = Get32(image.Info, 6), list = Get32(image.Info, 14);
  const uint32_t func = Get32(image.Modes[0].Info, 12);
  EXPECT_EQ(oem >> 16, list >> 16);
  EXPECT_EQ(list >> 16, func >> 16);
  EXPECT_LE((oem & 0xFFFF) + sizeof image.Oem, list & 0xFFFF);
  EXPECT_LE((list & 0xFFFF) + 2 * (image.Modes.size() + 1), func & 0xFFFF);
}

TEST(DefaultAdapter, Mode112hRecord) {
  const AdapterImage image = host::DefaultAdapter();
  const AdapterMode* mode = Find(image, 0x112);
  ASSERT_NE(mode, nullptr);
  const uint8_t* info = mode->Info;
  EXPECT_EQ(mode->InfoStatus, 0x004F);
  EXPECT_EQ(Get16(info, 0), 0x001B);  // supported, extended, colour, graphics
  EXPECT_EQ(info[2], 0x07);           // WinAAttributes
  EXPECT_EQ(info[3], 0x00);           // WinBAttributes
  EXPECT_EQ(Get16(info, 4), 64);      // WinGranularity
  EXPECT_EQ(Get16(info, 6), 64);      // WinSize
  EXPECT_EQ(Get16(info, 8), 0xA000);  // WinASegment
  EXPECT_EQ(Get16(info, 10), 0x0000);
  EXPECT_EQ(Get32(info, 12), 0xC0000400u);  // WinFuncPtr C000:0400
  EXPECT_EQ(Get16(info, 16), 1920);         // BytesPerScanLine
  EXPECT_EQ(Get16(info, 18), 640);
  EXPECT_EQ(Get16(info, 20), 480);
  EXPECT_EQ(info[22], 8);  // XCharSize
  EXPECT_EQ(info[23], 16);
  EXPECT_EQ(info[24], 1);   // NumberOfPlanes
  EXPECT_EQ(info[25], 24);  // BitsPerPixel
  EXPECT_EQ(info[27], 6);   // MemoryModel: direct colour
  // Red, green, blue mask sizes and positions: blue in the low byte.
  const uint8_t masks[] = {8, 16, 8, 8, 8, 0};
  EXPECT_EQ(std::memcmp(info + 31, masks, sizeof masks), 0);
  EXPECT_EQ(SetUpOutcome(image), "");
}

TEST(DefaultAdapter, EveryModeIsConsistent) {
  const AdapterImage image = host::DefaultAdapter();
  const uint32_t memory = Get16(image.Info, 18) * 65536u;
  for (const AdapterMode& mode : image.Modes) {
    SCOPED_TRACE(mode.Number);
    const uint8_t* info = mode.Info;
    const bool text = mode.Number >= 0x108 && mode.Number <= 0x10C;
    const uint8_t bits = info[25];
    const uint16_t x = Get16(info, 18), y = Get16(info, 20), line = Get16(info, 16);
    EXPECT_EQ(mode.InfoStatus, 0x004F);
    EXPECT_EQ(Get16(info, 0), text ? 0x000B : 0x001B);
    EXPECT_EQ(Get16(info, 8), text ? 0xB800 : 0xA000);
    EXPECT_EQ(Get32(info, 12), 0xC0000400u);
    if (text) {
      EXPECT_EQ(info[27], 0);
      EXPECT_EQ(line, 2 * x);  // character and attribute
      EXPECT_EQ(bits, 4);
    } else if (info[27] == 3) {  // planar: one plane's bytes per line
      EXPECT_EQ(bits, 4);
      EXPECT_EQ(line * 8, x);
      EXPECT_LE(4u * line * y, memory);
    } else {
      EXPECT_EQ(line, x * ((bits + 7) / 8));
      EXPECT_LE(static_cast<uint32_t>(line) * y, memory);
    }
    if (bits == 24) {
      EXPECT_EQ(info[32], 16) << "red above green above blue";
    }
  }
}

// ---------------------------------------------------------------------------
// Profiles: what sets each apart, and what the screen set-up then does.

struct ProfileCase {
  const char* Name;
  const char* Outcome;  // message of the set-up, "" when 112h is set
  std::function<void(const AdapterImage&)> Check;
};

void ExpectEveryWindowedGranularity(const AdapterImage& image, uint16_t kb) {
  for (const AdapterMode& mode : image.Modes) {
    SCOPED_TRACE(mode.Number);
    EXPECT_EQ(Get16(mode.Info, 4), kb);
  }
}

const std::vector<ProfileCase>& ProfileCases() {
  static const std::vector<ProfileCase> cases = {
      {"default", "", [](const AdapterImage&) {}},
      {"no-vbe", "Not a VESA card",
       [](const AdapterImage& image) { EXPECT_NE(image.InfoStatus & 0xFF, 0x4F); }},
      {"no-112h", "Unsupported mode 112h",
       [](const AdapterImage& image) {
         ASSERT_NE(Find(image, 0x112), nullptr) << "112h stays in the list";
         EXPECT_EQ(image.Modes.size(), 28u);
       }},
      {"112h-32bpp", "Mode 112h isn't a 16M color mode",
       [](const AdapterImage& image) {
         EXPECT_EQ(Find(image, 0x112)->Info[25], 32);
         EXPECT_EQ(Get16(Find(image, 0x112)->Info, 16), 2560);
       }},
      {"no-window", "Not VesaWin found ???",
       [](const AdapterImage& image) { EXPECT_EQ(Get32(Find(image, 0x112)->Info, 12), 0u); }},
      {"setmode-fails", "Unable to set VESA Mode 112h", [](const AdapterImage&) {}},
      {"gran-4k", "", [](const AdapterImage& image) { ExpectEveryWindowedGranularity(image, 4); }},
      {"gran-16k", "",
       [](const AdapterImage& image) { ExpectEveryWindowedGranularity(image, 16); }},
      {"window-b", "",
       [](const AdapterImage& image) {
         const uint8_t* info = Find(image, 0x112)->Info;
         EXPECT_EQ(info[2], 0x00);
         EXPECT_EQ(info[3], 0x07);
         EXPECT_EQ(Get16(info, 10), 0xA000);
       }},
      {"both-windows", "",
       [](const AdapterImage& image) {
         const uint8_t* info = Find(image, 0x112)->Info;
         EXPECT_EQ(info[2], 0x07);
         EXPECT_EQ(info[3], 0x07);
         EXPECT_EQ(Get16(info, 8), 0xA000);
         EXPECT_EQ(Get16(info, 10), 0xB000);
       }},
      {"odd-modes", "",
       [](const AdapterImage& image) {
         const AdapterMode* unavailable = Find(image, 0x120);
         const AdapterMode* unsupported = Find(image, 0x121);
         const AdapterMode* failedHigh = Find(image, 0x122);
         ASSERT_TRUE(unavailable && unsupported && failedHigh);
         EXPECT_FALSE(Succeeds(unavailable->InfoStatus));
         EXPECT_TRUE(Succeeds(unsupported->InfoStatus));
         EXPECT_EQ(unsupported->Info[0] & 1, 0);
         EXPECT_EQ(failedHigh->InfoStatus, 0x014F);
         EXPECT_EQ(failedHigh->Info[0] & 1, 1);
       }},
      {"2gb", "", [](const AdapterImage& image) { EXPECT_EQ(Get16(image.Info, 18), 32768); }},
      {"gran-0", "Bad window granularity for mode 112h",
       [](const AdapterImage& image) { EXPECT_EQ(Get16(Find(image, 0x112)->Info, 4), 0); }},
      {"gran-48", "Bad window granularity for mode 112h",
       [](const AdapterImage& image) { EXPECT_EQ(Get16(Find(image, 0x112)->Info, 4), 48); }},
      {"nil-winfunc", "No window function for mode 112h",
       [](const AdapterImage& image) { EXPECT_EQ(Get32(Find(image, 0x112)->Info, 12), 0u); }},
  };
  return cases;
}

TEST(AdapterProfiles, EachProfileHasItsFieldsAndOutcome) {
  const std::vector<uint8_t> base = host::SerializeAdapter(host::DefaultAdapter());
  for (const ProfileCase& c : ProfileCases()) {
    SCOPED_TRACE(c.Name);
    const AdapterImage image = Profile(c.Name);
    c.Check(image);
    EXPECT_EQ(SetUpOutcome(image), c.Outcome);
    const bool same = host::SerializeAdapter(image) == base && image.SetModeStatus == 0x004F;
    EXPECT_EQ(same, std::string(c.Name) == "default") << "differs from the default card";
  }
}

TEST(AdapterProfiles, TableCoversEveryProfile) {
  std::vector<std::string> tested;
  for (const ProfileCase& c : ProfileCases()) tested.emplace_back(c.Name);
  EXPECT_EQ(host::AdapterProfileNames(), tested);
}

TEST(AdapterProfiles, UnsetEmptyAndDefaultAreTheDefaultCard) {
  const std::vector<uint8_t> base = host::SerializeAdapter(host::DefaultAdapter());
  for (const char* value : {static_cast<const char*>(nullptr), "", "default"}) {
    SCOPED_TRACE(value == nullptr ? "(null)" : value);
    AdapterImage image;
    image.InfoStatus = 0;
    std::string error = "stale";
    ASSERT_TRUE(host::LoadAdapter(value, image, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(host::SerializeAdapter(image), base);
  }
}

TEST(AdapterProfiles, UnknownNameNamesBothPossibilities) {
  AdapterImage image;
  std::string error;
  ASSERT_FALSE(host::LoadAdapter("no-such-card", image, error));
  EXPECT_EQ(error.rfind("GLINTO_ADAPTER: \"no-such-card\" is neither an adapter profile (default, "
                        "no-vbe, ",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find(") nor a readable file (No such file or directory)"), std::string::npos)
      << error;
  for (const std::string& name : host::AdapterProfileNames()) {
    EXPECT_NE(error.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Recorded adapter files.

// A small hand-made file: distinct values in every field of the layout.
std::vector<uint8_t> SmallRecording() {
  std::vector<uint8_t> b = {0x34, 0x12};  // 4F00h status 1234h
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  b.insert(b.end(), {0x12, 0x01, 0x4F, 0x03});  // mode 112h, status 034Fh
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(255 - i));
  b.insert(b.end(), {0x00, 0x01, 0x4F, 0x00});  // mode 100h, status 004Fh
  for (int i = 0; i < 256; ++i) b.push_back(0xA5);
  b.insert(b.end(), {0xFF, 0xFF});
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(0x40 + i));
  return b;
}

TEST(RecordedAdapter, ParsesTheLayoutLittleEndian) {
  const std::vector<uint8_t> bytes = SmallRecording();
  AdapterImage image;
  image.SetModeStatus = 0x0000;
  std::string error;
  ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
  EXPECT_EQ(image.InfoStatus, 0x1234);
  EXPECT_EQ(std::memcmp(image.Info, bytes.data() + 2, 256), 0);
  ASSERT_EQ(image.Modes.size(), 2u);
  EXPECT_EQ(image.Modes[0].Number, 0x112);
  EXPECT_EQ(image.Modes[0].InfoStatus, 0x034F);
  EXPECT_EQ(std::memcmp(image.Modes[0].Info, bytes.data() + 262, 256), 0);
  EXPECT_EQ(image.Modes[1].Number, 0x100);
  EXPECT_EQ(image.Modes[1].InfoStatus, 0x004F);
  EXPECT_EQ(image.Modes[1].Info[255], 0xA5);
  EXPECT_EQ(std::memcmp(image.Oem, bytes.data() + bytes.size() - 64, 64), 0);
  EXPECT_EQ(image.SetModeStatus, 0x004F);
  EXPECT_EQ(host::SerializeAdapter(image), bytes);
}

TEST(RecordedAdapter, EveryProfileSurvivesARoundTrip) {
  for (const std::string& name : host::AdapterProfileNames()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = host::SerializeAdapter(Profile(name));
    AdapterImage image;
    std::string error;
    ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
    EXPECT_EQ(host::SerializeAdapter(image), bytes);
  }
}

TEST(RecordedAdapter, RepeatedModesAndAnEmptyListAreAccepted) {
  AdapterImage twice = host::DefaultAdapter();
  twice.Modes.push_back(twice.Modes[0]);
  twice.Modes.back().Info[0] = 0;
  AdapterImage none = host::DefaultAdapter();
  none.Modes.clear();
  for (const AdapterImage* original : {&twice, &none}) {
    const std::vector<uint8_t> bytes = host::SerializeAdapter(*original);
    AdapterImage image;
    std::string error;
    ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
    ASSERT_EQ(image.Modes.size(), original->Modes.size());
    for (size_t i = 0; i < image.Modes.size(); ++i) {
      EXPECT_EQ(image.Modes[i].Number, original->Modes[i].Number);
      EXPECT_EQ(std::memcmp(image.Modes[i].Info, original->Modes[i].Info, 256), 0);
    }
  }
}

std::vector<uint8_t> WithModes(size_t count) {
  AdapterImage image = host::DefaultAdapter();
  image.Modes.resize(count, image.Modes[0]);
  return host::SerializeAdapter(image);
}

TEST(RecordedAdapter, ModeListCapIs1024Entries) {
  const std::vector<uint8_t> longest = WithModes(host::kMaxRecordedModes);
  AdapterImage image;
  std::string error;
  EXPECT_TRUE(host::ParseRecordedAdapter(longest.data(), longest.size(), image, error)) << error;
  EXPECT_EQ(image.Modes.size(), 1024u);
}

struct MalformedCase {
  const char* What;
  std::vector<uint8_t> Bytes;
  const char* Message;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Plus(std::vector<uint8_t> bytes, size_t extra) {
  bytes.insert(bytes.end(), extra, 0);
  return bytes;
}

TEST(RecordedAdapter, MalformedFilesAreRejectedWithTheProblem) {
  const std::vector<uint8_t> small = SmallRecording();  // 2 modes, 844 bytes
  ASSERT_EQ(small.size(), 844u);
  const std::vector<MalformedCase> cases = {
      {"empty", {}, "truncated in the controller information: 0 bytes"},
      {"cut in the info block", Cut(small, 257), "truncated in the controller information: 257"},
      {"no entry at all", Cut(small, 258),
       "no end mark FFFFh before the end of the file (byte 258)"},
      {"cut in a mode number", Cut(small, 259),
       "truncated in the number of mode list entry 1 at byte 258"},
      {"cut in a mode record", Cut(small, 400),
       "truncated in mode list entry 1 (mode 112h) at byte 258: it takes 260 bytes, 142 are left"},
      {"no FFFFh after the last entry", Cut(small, 778),
       "no end mark FFFFh before the end of the file (byte 778)"},
      {"cut in the OEM bytes", Cut(small, 843), "truncated in the OEM bytes at byte 780: 63 of 64"},
      {"trailing bytes", Plus(small, 3), "3 trailing bytes after the OEM bytes, from byte 844"},
      {"list too long", WithModes(host::kMaxRecordedModes + 1),
       "longer than 1024 entries (entry 1025, at byte 266498, is not FFFFh)"},
  };
  const std::vector<uint8_t> before = host::SerializeAdapter(host::DefaultAdapter());
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.What);
    AdapterImage image = host::DefaultAdapter();
    std::string error;
    EXPECT_FALSE(host::ParseRecordedAdapter(c.Bytes.data(), c.Bytes.size(), image, error));
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(host::SerializeAdapter(image), before) << "a rejected file leaves the image alone";
  }
}

// Files on disk through LoadAdapter.
class RecordedFile : public ::testing::Test {
 protected:
  void Write(const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  void TearDown() override { std::remove(path_.c_str()); }
  const std::string path_ =
      ::testing::TempDir() + "glinto_adapter_" + std::to_string(getpid()) + ".bin";
};

TEST_F(RecordedFile, LoadsAsRecorded) {
  AdapterImage recorded = host::DefaultAdapter();
  std::memcpy(recorded.Oem, "Recorded card", 14);
  recorded.Modes.resize(3);
  recorded.Modes[1].InfoStatus = 0x024F;
  Write(host::SerializeAdapter(recorded));
  AdapterImage image;
  image.SetModeStatus = 0x014F;
  std::string error;
  ASSERT_TRUE(host::LoadAdapter(path_.c_str(), image, error)) << error;
  EXPECT_EQ(host::SerializeAdapter(image), host::SerializeAdapter(recorded));
  EXPECT_EQ(image.SetModeStatus, 0x004F);
}

TEST_F(RecordedFile, MalformedFileNamesFileAndProblem) {
  Write(Cut(SmallRecording(), 100));
  AdapterImage image;
  std::string error;
  ASSERT_FALSE(host::LoadAdapter(path_.c_str(), image, error));
  EXPECT_EQ(error, "GLINTO_ADAPTER: recorded adapter \"" + path_ +
                       "\": truncated in the controller information: 100 bytes, the status word "
                       "and the VbeInfoBlock take 258");
}

TEST(RecordedFileErrors, DirectoryIsNotAReadableFile) {
  AdapterImage image;
  std::string error;
  const std::string dir = ::testing::TempDir();
  ASSERT_FALSE(host::LoadAdapter(dir.c_str(), image, error));
  EXPECT_NE(error.find("is neither an adapter profile ("), std::string::npos) << error;
  EXPECT_NE(error.find(") nor a readable file ("), std::string::npos) << error;
}

}  // namespace
