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

// Returns the first entry with that number, so with a repeated mode the later copy can't be
// reached this way. The pointer leads into image.Modes: the image must outlive it, and the list
// must not grow or shrink while it is in use. The result is nullptr when the number is not in the
// list; entries of Unlisted are not searched.
const AdapterMode* Find(const AdapterImage& image, uint16_t number) {
  for (const AdapterMode& mode : image.Modes) {
    if (mode.Number == number) return &mode;
  }
  return nullptr;
}

// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A profile that fails
// to load marks the test as failed, and the caller still goes on with whatever the image then
// holds.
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
  // The order of these checks is part of the result, because an image with several faults reports
  // only the first one met. The gran-0-no-window-a profile pins one such pair.
  if (!Succeeds(image.InfoStatus)) return "Not a VESA card";
  const AdapterMode* mode = Find(image, 0x112);
  // The list comes first; an unlisted record is looked at only when the list has no 112h, and then
  // only the first one.
  if (mode == nullptr && !image.Unlisted.empty() && image.Unlisted[0].Number == 0x112) {
    mode = &image.Unlisted[0];
  }
  // A mode that is listed but whose own status fails gives the same message as one that is absent.
  // The no-112h profile takes this way: its 112h is still in the list.
  if (mode == nullptr || !Succeeds(mode->InfoStatus)) return "Unsupported mode 112h";
  if (mode->Info.BitsPerPixel != 24) return "Mode 112h isn't a 16M color mode";
  const uint16_t granularity = mode->Info.WinGranularity;
  // Zero has to be tested first, since the remainder by zero is undefined. Granularities that
  // divide 64 pass, such as 4, 16 and 64; 48 leaves a remainder of 16 and is refused.
  if (granularity == 0 || 64 % granularity != 0) return "Bad window granularity for mode 112h";
  // Bit 0 of either window is enough. Attributes of 07h have it set and 06h does not, so 06h for
  // window A with 00h for window B ends here, provided the granularity was good.
  if ((mode->Info.WinAAttributes & 1) == 0 && (mode->Info.WinBAttributes & 1) == 0) {
    return "Not VesaWin found ???";
  }
  if (!Succeeds(image.SetModeStatus)) return "Unable to set VESA Mode 112h";
  return "";
}

// ---------------------------------------------------------------------------
// The default card.

TEST(DefaultAdapter, ControllerInformationAndOemText) {
  const AdapterImage image = host::DefaultAdapter();
  // The low byte 4Fh says the function is supported and the high byte 00h that it succeeded. The
  // whole word is compared here, which is stricter than Succeeds.
  EXPECT_EQ(image.InfoStatus, 0x004F);
  EXPECT_EQ(std::memcmp(image.Info.VbeSignature, "VESA", 4), 0);
  EXPECT_EQ(image.Info.VbeVersion, 0x0200);
  EXPECT_EQ(image.Info.OemStringPtr, 0xC0000100u);  // C000:0100
  EXPECT_EQ(image.Info.VideoModePtr, 0xC0000180u);  // C000:0180
  // The field counts blocks of 64 KB: 64 * 65,536 is 4,194,304 bytes.
  EXPECT_EQ(image.Info.TotalMemory, 64);            // 4 MB
  const char* oem = reinterpret_cast<const char*>(image.Oem);
  // strnlen gives the full array size when it meets no NUL, so a length below that size proves the
  // terminator is there without reading past the array.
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
  // 100h to 11Bh inclusive makes 28 numbers. The vectors are compared element by element, so a
  // change of order fails as well as a missing mode.
  for (uint16_t m = 0x100; m <= 0x11B; ++m) expected.push_back(m);
  EXPECT_EQ(numbers, expected);
  // In the ROM segment the OEM bytes, then the list as the machine places it
  // (FFFFh included), then the window routine, none overlapping.
  const uint32_t oem = image.Info.OemStringPtr, list = image.Info.VideoModePtr;
  const uint32_t func = image.Modes[0].Info.WinFuncPtr;
  EXPECT_EQ(oem >> 16, list >> 16);
  EXPECT_EQ(list >> 16, func >> 16);
  // With the default offsets the OEM bytes end at 0100h + 40h = 0140h, below the list at 0180h.
  EXPECT_LE((oem & 0xFFFF) + sizeof image.Oem, list & 0xFFFF);
  // Each list entry is a word, and one more is added for the end mark: 29 words are 3Ah bytes, so
  // the list ends at 01BAh, below the routine at 0400h.
  EXPECT_LE((list & 0xFFFF) + 2 * (image.Modes.size() + 1), func & 0xFFFF);
}

TEST(DefaultAdapter, Mode112hRecord) {
  const AdapterImage image = host::DefaultAdapter();
  const AdapterMode* mode = Find(image, 0x112);
  // This has to be the fatal form, because the next line dereferences the pointer.
  ASSERT_NE(mode, nullptr);
  const ModeInfoBlock& info = mode->Info;
  EXPECT_EQ(mode->InfoStatus, 0x004F);
  EXPECT_EQ(info.ModeAttributes, 0x001B);  // supported, extended, colour, graphics
  EXPECT_EQ(info.WinAAttributes, 0x07);
  EXPECT_EQ(info.WinBAttributes, 0x00);
  EXPECT_EQ(info.WinGranularity, 64);
  EXPECT_EQ(info.WinSize, 64);
  EXPECT_EQ(info.WinASegment, 0xA000);
  EXPECT_EQ(info.WinBSegment, 0x0000);
  EXPECT_EQ(info.WinFuncPtr, 0xC0000400u);  // C000:0400
  // 640 pixels of 3 bytes each, with no padding at the end of the line.
  EXPECT_EQ(info.BytesPerScanLine, 1920);
  EXPECT_EQ(info.XResolution, 640);
  EXPECT_EQ(info.YResolution, 480);
  EXPECT_EQ(info.XCharSize, 8);
  EXPECT_EQ(info.YCharSize, 16);
  EXPECT_EQ(info.NumberOfPlanes, 1);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.MemoryModel, 6);  // direct colour
  // Red, green, blue mask sizes and positions: blue in the low byte.
  const uint8_t masks[] = {8, 16, 8, 8, 8, 0};
  // Compares six consecutive bytes starting at RedMaskSize, so it depends on size and position
  // alternating in the structure for red, green and blue without gaps.
  EXPECT_EQ(std::memcmp(&info.RedMaskSize, masks, sizeof masks), 0);
  EXPECT_EQ(SetUpOutcome(image), "");
}

TEST(DefaultAdapter, EveryModeIsConsistent) {
  const AdapterImage image = host::DefaultAdapter();
  // The unsigned factor makes the product unsigned, so even 32,768 blocks, which make
  // 2,147,483,648 bytes, would fit.
  const uint32_t memory = image.Info.TotalMemory * 65536u;
  for (const AdapterMode& mode : image.Modes) {
    SCOPED_TRACE(mode.Number);
    const ModeInfoBlock& info = mode.Info;
    // These five numbers are treated as text modes; the number alone decides which set of
    // expectations applies below.
    const bool text = mode.Number >= 0x108 && mode.Number <= 0x10C;
    const uint8_t bits = info.BitsPerPixel;
    const uint16_t x = info.XResolution, y = info.YResolution, line = info.BytesPerScanLine;
    EXPECT_EQ(mode.InfoStatus, 0x004F);
    // The two values differ only in bit 4, which marks a graphics mode.
    EXPECT_EQ(info.ModeAttributes, text ? 0x000B : 0x001B);
    EXPECT_EQ(info.WinASegment, text ? 0xB800 : 0xA000);
    EXPECT_EQ(info.WinFuncPtr, 0xC0000400u);
    if (text) {
      EXPECT_EQ(info.MemoryModel, 0);
      EXPECT_EQ(line, 2 * x);  // character and attribute
      EXPECT_EQ(bits, 4);
    } else if (info.MemoryModel == 3) {  // planar: one plane's bytes per line
      EXPECT_EQ(bits, 4);
      // Eight pixels share a byte within a plane, so 800 pixels take 100 bytes.
      EXPECT_EQ(line * 8, x);
      // All four planes count against the card's memory, hence the factor of 4. Its unsigned type
      // also keeps the product out of signed arithmetic.
      EXPECT_LE(4u * line * y, memory);
    } else {
      // Rounds the depth up to whole bytes: 15 bits give (15 + 7) / 8 = 2 bytes and 24 bits give
      // 3.
      EXPECT_EQ(line, x * ((bits + 7) / 8));
      // Without the cast both 16-bit operands would be promoted to int, whose range a large
      // product can exceed. A 1280 by 1024 picture of 3 bytes per pixel takes 3,932,160 bytes,
      // which 4 MB still holds.
      EXPECT_LE(static_cast<uint32_t>(line) * y, memory);
    }
    if (bits == 24) {
      EXPECT_EQ(info.RedFieldPosition, 16) << "red above green above blue";
    }
  }
}

// ---------------------------------------------------------------------------
// Profiles: what sets each apart, and what the screen set-up then does.

struct ProfileCase {
  // The name is handed to LoadAdapter, and also compared with the program's own list of profile
  // names.
  const char* Name;
  const char* Outcome;  // message of the set-up, "" when 112h is set
  // Runs on the loaded image before the outcome is compared. A fatal assertion inside it leaves
  // only this function, so the outcome is checked even then.
  std::function<void(const AdapterImage&)> Check;
};

// Covers all modes in the list, text modes included, so a profile that changed the granularity of
// 112h alone would fail.
void ExpectEveryWindowedGranularity(const AdapterImage& image, uint16_t kb) {
  for (const AdapterMode& mode : image.Modes) {
    SCOPED_TRACE(mode.Number);
    EXPECT_EQ(mode.Info.WinGranularity, kb);
  }
}

// The table is built on the first call and then shared by the tests that walk it. Its order
// matters: TableCoversEveryProfile expects the rows in the order of AdapterProfileNames.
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
         EXPECT_EQ(Find(image, 0x112)->Info.BitsPerPixel, 32);
         // Four bytes per pixel instead of three: 640 * 4 = 2,560.
         EXPECT_EQ(Find(image, 0x112)->Info.BytesPerScanLine, 2560);
       }},
      {"no-window", "Not VesaWin found ???",
       [](const AdapterImage& image) { EXPECT_EQ(Find(image, 0x112)->Info.WinFuncPtr, 0u); }},
      {"setmode-fails", "Unable to set VESA Mode 112h", [](const AdapterImage&) {}},
      {"gran-4k", "", [](const AdapterImage& image) { ExpectEveryWindowedGranularity(image, 4); }},
      {"gran-16k", "",
       [](const AdapterImage& image) { ExpectEveryWindowedGranularity(image, 16); }},
      {"window-b", "",
       [](const AdapterImage& image) {
         const ModeInfoBlock& info = Find(image, 0x112)->Info;
         EXPECT_EQ(info.WinAAttributes, 0x00);
         EXPECT_EQ(info.WinBAttributes, 0x07);
         EXPECT_EQ(info.WinBSegment, 0xA000);
       }},
      {"both-windows", "",
       [](const AdapterImage& image) {
         const ModeInfoBlock& info = Find(image, 0x112)->Info;
         EXPECT_EQ(info.WinAAttributes, 0x07);
         EXPECT_EQ(info.WinBAttributes, 0x07);
         EXPECT_EQ(info.WinASegment, 0xA000);
         EXPECT_EQ(info.WinBSegment, 0xB000);
       }},
      {"odd-modes", "",
       [](const AdapterImage& image) {
         const AdapterMode* unavailable = Find(image, 0x120);
         const AdapterMode* unsupported = Find(image, 0x121);
         const AdapterMode* failedHigh = Find(image, 0x122);
         // Guards all three pointers at once, since each is dereferenced below.
         ASSERT_TRUE(unavailable && unsupported && failedHigh);
         EXPECT_FALSE(Succeeds(unavailable->InfoStatus));
         EXPECT_TRUE(Succeeds(unsupported->InfoStatus));
         EXPECT_EQ(unsupported->Info.ModeAttributes & 1, 0);
         // The low byte is 4Fh, so Succeeds accepts this status although the high byte reports a
         // failure. Together with the set support bit checked next, the record passes for a usable
         // mode unless the high byte is looked at.
         EXPECT_EQ(failedHigh->InfoStatus, 0x014F);
         EXPECT_EQ(failedHigh->Info.ModeAttributes & 1, 1);
       }},
      {"2gb", "", [](const AdapterImage& image) { EXPECT_EQ(image.Info.TotalMemory, 32768); }},
      {"gran-0", "Bad window granularity for mode 112h",
       [](const AdapterImage& image) { EXPECT_EQ(Find(image, 0x112)->Info.WinGranularity, 0); }},
      {"gran-48", "Bad window granularity for mode 112h",
       [](const AdapterImage& image) { EXPECT_EQ(Find(image, 0x112)->Info.WinGranularity, 48); }},
      {"nil-winfunc", "",
       [](const AdapterImage& image) {
         // SetUpOutcome does not read the pointer or the routine word, so this profile still ends
         // with the mode set.
         EXPECT_EQ(Find(image, 0x112)->Info.WinFuncPtr, 0u);
         EXPECT_EQ(image.Routine, recording::RoutineNotCalled);
       }},
      {"unlisted-112h", "",
       [](const AdapterImage& image) {
         EXPECT_EQ(Find(image, 0x112), nullptr);
         // One fewer than the default 28: the record of 112h has moved from the list to Unlisted,
         // where SetUpOutcome picks it up.
         EXPECT_EQ(image.Modes.size(), 27u);
         ASSERT_EQ(image.Unlisted.size(), 1u);
         EXPECT_EQ(image.Unlisted[0].Number, 0x112);
         EXPECT_EQ(image.Unlisted[0].Info.BitsPerPixel, 24);
       }},
      {"gran-16k-2048", "",
       [](const AdapterImage& image) {
         ExpectEveryWindowedGranularity(image, 16);
         // 128 bytes more than the 1,920 that the pixels need. Code that works out the line length
         // from the width would go wrong here; exactly 8 such lines fill a 16 KB step.
         EXPECT_EQ(Find(image, 0x112)->Info.BytesPerScanLine, 2048);
       }},
      {"gran-0-no-window-a", "Bad window granularity for mode 112h",
       [](const AdapterImage& image) {
         const ModeInfoBlock& info = Find(image, 0x112)->Info;
         EXPECT_EQ(info.WinGranularity, 0);
         // 06h leaves bit 0 clear, so this card would also fail the window check. The expected
         // message shows that the granularity is judged first.
         EXPECT_EQ(info.WinAAttributes, 0x06);
         EXPECT_EQ(info.WinBAttributes, 0x00);
       }},
      {"oem-68", "",
       [](const AdapterImage& image) {
         // A result of 64 is the size of the array, meaning it holds no NUL and the text goes on
         // in OemTail.
         EXPECT_EQ(strnlen(reinterpret_cast<const char*>(image.Oem), sizeof image.Oem), 64u);
         // Four more characters and the NUL, which brings the text to 68 characters.
         ASSERT_EQ(image.OemTailBytes, 5);
         EXPECT_EQ(image.OemTail[4], 0);
         EXPECT_EQ(strlen(reinterpret_cast<const char*>(image.OemTail)), 4u);
       }},
      {"unsound-winfunc", "",
       [](const AdapterImage& image) {
         EXPECT_EQ(image.Routine, recording::RoutineUnsound);
         EXPECT_NE(Find(image, 0x112)->Info.WinFuncPtr, 0u);
       }},
  };
  return cases;
}

TEST(AdapterProfiles, EachProfileHasItsFieldsAndOutcome) {
  // Serialized bytes serve as the measure of equality, which takes in modes and OEM text in one
  // comparison.
  const std::vector<uint8_t> base = host::SerializeAdapter(host::DefaultAdapter());
  for (const ProfileCase& c : ProfileCases()) {
    SCOPED_TRACE(c.Name);
    const AdapterImage image = Profile(c.Name);
    c.Check(image);
    EXPECT_EQ(SetUpOutcome(image), c.Outcome);
    // SetModeStatus is compared separately because the serialized form does not carry it; without
    // this term setmode-fails could pass for the default card.
    const bool same = host::SerializeAdapter(image) == base && image.SetModeStatus == 0x004F;
    // Works in both directions: the default profile must equal the default card, and a profile
    // that had lost its difference would fail.
    EXPECT_EQ(same, std::string(c.Name) == "default") << "differs from the default card";
  }
}

TEST(AdapterProfiles, TableCoversEveryProfile) {
  std::vector<std::string> tested;
  for (const ProfileCase& c : ProfileCases()) tested.emplace_back(c.Name);
  // Names, count and order must all agree, so a new profile needs a row at the same place in the
  // table.
  EXPECT_EQ(host::AdapterProfileNames(), tested);
}

TEST(AdapterProfiles, UnsetEmptyAndDefaultAreTheDefaultCard) {
  const std::vector<uint8_t> base = host::SerializeAdapter(host::DefaultAdapter());
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // compile.
  for (const char* value : {static_cast<const char*>(nullptr), "", "default"}) {
    SCOPED_TRACE(value == nullptr ? "(null)" : value);
    AdapterImage image;
    // This status and the stale error text are planted so that the checks below fail if
    // LoadAdapter leaves either one untouched.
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
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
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
  // The message has to stay on one line however many profile names it lists.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Recorded adapter files.

// A small hand-made file: distinct values in every field of the layout.
std::vector<uint8_t> SmallRecording() {
  // Offsets in the finished file: status at 0, controller block at 2, first entry at 258, second
  // at 518, end mark at 778, OEM bytes from 780 to 843. Words are stored low byte first.
  std::vector<uint8_t> b = {0x34, 0x12};  // 4F00h status 1234h
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  b.insert(b.end(), {0x12, 0x01, 0x4F, 0x03});  // mode 112h, status 034Fh
  // Runs downwards where the controller block runs upwards, so a record read from the wrong place
  // shows up.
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
  // A recording has no place for this status, so the parser has to supply 004Fh itself; starting
  // from another value proves that it does.
  image.SetModeStatus = 0x0000;
  std::string error;
  ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
  EXPECT_EQ(image.InfoStatus, 0x1234);
  EXPECT_EQ(std::memcmp(&image.Info, bytes.data() + 2, 256), 0);
  ASSERT_EQ(image.Modes.size(), 2u);
  EXPECT_EQ(image.Modes[0].Number, 0x112);
  EXPECT_EQ(image.Modes[0].InfoStatus, 0x034F);
  // The first entry starts at 258, and its number and status take 4 bytes, so the record begins at
  // 262.
  EXPECT_EQ(std::memcmp(&image.Modes[0].Info, bytes.data() + 262, 256), 0);
  EXPECT_EQ(image.Modes[1].Number, 0x100);
  EXPECT_EQ(image.Modes[1].InfoStatus, 0x004F);
  // Looks at the last byte of the reserved area, to show that the record is filled to its end.
  EXPECT_EQ(image.Modes[1].Info.Reserved[sizeof image.Modes[1].Info.Reserved - 1], 0xA5);
  EXPECT_EQ(std::memcmp(image.Oem, bytes.data() + bytes.size() - 64, 64), 0);
  EXPECT_EQ(image.SetModeStatus, 0x004F);
  // Also shows that the order of the file is kept: 112h stays ahead of 100h.
  EXPECT_EQ(host::SerializeAdapter(image), bytes);
}

TEST(RecordedAdapter, EveryProfileSurvivesARoundTrip) {
  for (const std::string& name : host::AdapterProfileNames()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = host::SerializeAdapter(Profile(name));
    AdapterImage image;
    std::string error;
    ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
    // Compares bytes, not images. The status of setmode-fails is not among them and reads back as
    // 004Fh.
    EXPECT_EQ(host::SerializeAdapter(image), bytes);
  }
}

TEST(RecordedAdapter, RepeatedModesAndAnEmptyListAreAccepted) {
  AdapterImage twice = host::DefaultAdapter();
  twice.Modes.push_back(twice.Modes[0]);
  // Makes the two copies of mode 100h differ, so the comparison below would notice a parser that
  // merged them or repeated the first.
  twice.Modes.back().Info.ModeAttributes &= 0xFF00;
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
      EXPECT_EQ(std::memcmp(&image.Modes[i].Info, &original->Modes[i].Info, 256), 0);
    }
  }
}

TEST(RecordedAdapter, TheUnlisted112hFollowsTheOemBytes) {
  const AdapterImage original = Profile("unlisted-112h");
  const std::vector<uint8_t> bytes = host::SerializeAdapter(original);
  // Status, controller block, 27 entries of 260 bytes (number, status and a 256-byte record), end
  // mark and OEM bytes: 7,344 in all.
  const size_t oemEnd = 2 + 256 + 27 * 260 + 2 + 64;
  // One more entry of 260 bytes, then two words for the routine and the count of further OEM
  // bytes, which makes 7,608.
  ASSERT_EQ(bytes.size(), oemEnd + 260 + 4);
  EXPECT_EQ(bytes[oemEnd], 0x12);
  EXPECT_EQ(bytes[oemEnd + 1], 0x01);
  AdapterImage image;
  std::string error;
  ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
  EXPECT_EQ(image.Modes.size(), 27u);
  EXPECT_EQ(Find(image, 0x112), nullptr);
  ASSERT_EQ(image.Unlisted.size(), 1u);
  EXPECT_EQ(image.Unlisted[0].Number, 0x112);
  EXPECT_EQ(image.Unlisted[0].InfoStatus, 0x004F);
  EXPECT_EQ(std::memcmp(&image.Unlisted[0].Info, &original.Unlisted[0].Info, 256), 0);
  EXPECT_EQ(host::SerializeAdapter(image), bytes);

  // A recording of the first layout, ending at the OEM bytes, has none.
  ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), oemEnd, image, error)) << error;
  // The image still held the unlisted mode from the parse before, so this also shows that parsing
  // replaces earlier contents.
  EXPECT_TRUE(image.Unlisted.empty());
}

std::vector<uint8_t> WithModes(size_t count) {
  AdapterImage image = host::DefaultAdapter();
  // Entries beyond the default 28 become copies of the first mode; a smaller count cuts the list
  // short. Repeated numbers are accepted by the parser, so only the length is put to the test.
  image.Modes.resize(count, image.Modes[0]);
  return host::SerializeAdapter(image);
}

TEST(RecordedAdapter, ModeListCapIs1024Entries) {
  // The longest list that is still accepted; the table of malformed files holds the one with a
  // single entry more.
  const std::vector<uint8_t> longest = WithModes(recording::MaxRecordedModes);
  AdapterImage image;
  std::string error;
  EXPECT_TRUE(host::ParseRecordedAdapter(longest.data(), longest.size(), image, error)) << error;
  EXPECT_EQ(image.Modes.size(), 1024u);
}

// One broken file and a part of the message it must bring. Message need not be the whole text, as
// it is searched for within the error.
struct MalformedCase {
  const char* What;
  std::vector<uint8_t> Bytes;
  const char* Message;
};

// Works on its own copy, so the caller's bytes stay whole. It is meant for shortening: a size
// above the current one would append zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Appends zero bytes, for cases where only the number of extra bytes matters.
std::vector<uint8_t> Plus(std::vector<uint8_t> bytes, size_t extra) {
  bytes.insert(bytes.end(), extra, 0);
  return bytes;
}

// Appends the given bytes, for cases where the parser must react to their values.
std::vector<uint8_t> Then(std::vector<uint8_t> bytes, std::initializer_list<uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

// The last part, what the recorder found: read after the OEM bytes or the
// unlisted 112h, and back; a file without it replays as the first layouts
// did (a sound routine, the OEM string as far as 64 bytes hold it).
TEST(RecordedAdapter, WhatTheRecorderFoundEndsTheFile) {
  const std::vector<uint8_t> small = SmallRecording();
  AdapterImage image;
  std::string error;
  ASSERT_TRUE(host::ParseRecordedAdapter(small.data(), small.size(), image, error)) << error;
  EXPECT_FALSE(image.Found);
  EXPECT_EQ(image.Routine, recording::RoutineNotCalled);
  EXPECT_EQ(image.OemTailBytes, 0);

  // Read as little-endian words: routine 2, which is RoutineUnsound, then a count of 3, then that
  // many bytes, the NUL included.
  const std::vector<uint8_t> found = Then(small, {2, 0, 3, 0, 'x', 'y', 0});
  ASSERT_TRUE(host::ParseRecordedAdapter(found.data(), found.size(), image, error)) << error;
  EXPECT_TRUE(image.Found);
  EXPECT_EQ(image.Routine, recording::RoutineUnsound);
  ASSERT_EQ(image.OemTailBytes, 3);
  EXPECT_EQ(std::memcmp(image.OemTail, "xy", 3), 0);
  EXPECT_EQ(host::SerializeAdapter(image), found);

  for (const char* name : {"unlisted-112h", "oem-68", "unsound-winfunc"}) {
    SCOPED_TRACE(name);
    const AdapterImage original = Profile(name);
    const std::vector<uint8_t> bytes = host::SerializeAdapter(original);
    ASSERT_TRUE(host::ParseRecordedAdapter(bytes.data(), bytes.size(), image, error)) << error;
    EXPECT_EQ(image.Routine, original.Routine);
    EXPECT_EQ(image.OemTailBytes, original.OemTailBytes);
    // The whole array is compared, not just the counted bytes. As the image is reused from one
    // parse to the next, text left over from an earlier file would show here.
    EXPECT_EQ(std::memcmp(image.OemTail, original.OemTail, sizeof image.OemTail), 0);
    EXPECT_EQ(image.Unlisted.size(), original.Unlisted.size());
  }
}

TEST(RecordedAdapter, MalformedFilesAreRejectedWithTheProblem) {
  const std::vector<uint8_t> small = SmallRecording();  // 2 modes, 844 bytes
  ASSERT_EQ(small.size(), 844u);
  // The positions in the messages follow from the layout. Cut at 400, the first entry at 258 has
  // 400 - 258 = 142 bytes left; entry 1025 begins at 258 + 1024 * 260 = 266,498. A word of 0112h
  // after the OEM bytes starts an unlisted entry, while other values there are read as the routine
  // word.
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
      {"cut in what the recorder found", Plus(small, 3),
       "truncated in what the recorder found, at byte 844: 3 of 4 bytes"},
      {"a routine word of 3", Then(small, {3, 0, 0, 0}),
       "window routine word 3h at byte 844 is none of 0, 1, 2"},
      {"193 more OEM bytes", Then(small, {1, 0, 193, 0}),
       "193 more OEM bytes at byte 846, more than 192"},
      {"cut in the more OEM bytes", Then(small, {1, 0, 5, 0, 'a', 'b'}),
       "truncated in the OEM bytes beyond the first 64 at byte 848: 2 of 5"},
      {"trailing bytes", Then(small, {1, 0, 1, 0, 0, 7}),
       "1 trailing bytes after what the recorder found, from byte 849"},
      {"list too long", WithModes(recording::MaxRecordedModes + 1),
       "longer than 1024 entries (entry 1025, at byte 266498, is not FFFFh)"},
      {"112h listed and after the OEM bytes", Then(small, {0x12, 0x01}),
       "mode 112h is in the list and again after the OEM bytes (byte 844)"},
      {"cut in the unlisted 112h", Cut(host::SerializeAdapter(Profile("unlisted-112h")), 7444),
       "truncated in the entry of mode 112h after the OEM bytes at byte 7344: it takes 260 "
       "bytes, 100 are left"},
      {"trailing bytes after the unlisted 112h",
       Plus(host::SerializeAdapter(Profile("unlisted-112h")), 2),
       "2 trailing bytes after what the recorder found, from byte 7608"},
  };
  const std::vector<uint8_t> before = host::SerializeAdapter(host::DefaultAdapter());
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Starts each case from a known image, so that the last check can tell whether a rejected
    // parse changed it.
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
  // A failed assertion returns from this helper only; the calling test goes on, and then fails at
  // loading.
  void Write(const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Buffered data may reach the disk only on closing, so a write error can first appear here.
    ASSERT_EQ(std::fclose(file), 0);
  }
  // Runs after a failed assertion in the test body too, so no file is left behind; if none was
  // written, the removal simply fails.
  void TearDown() override { std::remove(path_.c_str()); }
  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the path, one after the other.
  const std::string path_ =
      ::testing::TempDir() + "glinto_adapter_" + std::to_string(getpid()) + ".bin";
};

TEST_F(RecordedFile, LoadsAsRecorded) {
  AdapterImage recorded = host::DefaultAdapter();
  // 13 characters and the NUL; the bytes behind them keep the default card's text.
  std::memcpy(recorded.Oem, "Recorded card", 14);
  recorded.Modes.resize(3);
  recorded.Modes[1].InfoStatus = 0x024F;
  Write(host::SerializeAdapter(recorded));
  AdapterImage image;
  // A value that the file cannot carry, planted to show that loading resets it to 004Fh.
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
  // The full text is compared here, including the path, where the parser's tests look only for a
  // part. The 258 is the 2-byte status plus the 256-byte block.
  EXPECT_EQ(error, "GLINTO_ADAPTER: recorded adapter \"" + path_ +
                       "\": truncated in the controller information: 100 bytes, the status word "
                       "and the VbeInfoBlock take 258");
}

TEST(RecordedFileErrors, DirectoryIsNotAReadableFile) {
  AdapterImage image;
  std::string error;
  const std::string dir = ::testing::TempDir();
  ASSERT_FALSE(host::LoadAdapter(dir.c_str(), image, error));
  // Only the fixed wording is checked and the system's reason in the parentheses is left open. On
  // Linux a directory can be opened for reading, and the failure then comes with the first read.
  EXPECT_NE(error.find("is neither an adapter profile ("), std::string::npos) << error;
  EXPECT_NE(error.find(") nor a readable file ("), std::string::npos) << error;
}

}  // namespace
