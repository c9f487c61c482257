// The simulated machine's block access to memory: each block does what the
// same bytes, one at a time, do, at the window's reach, at the 64 KB end of
// the segment and at the 1 MB end of real-mode memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/machine.h"

namespace {

// Two machines with the same card in mode 112h, the window at `position`:
// one takes the blocks, the other the same bytes one at a time.
struct Pair {
  Pair(const char* profile, uint16_t position) {
    host::AdapterImage image;
    EXPECT_TRUE(host::BuiltinAdapter(profile, image));
    for (host::Machine* m : {&blocks, &bytes}) {
      EXPECT_TRUE(m->Install(image));
      EXPECT_EQ(m->SetMode(0x112), 0x004F);
      ModeInfoBlock info;
      m->ModeInfo(0x112, info);
      m->WindowControl(info.WinFuncPtr, 0, position);
    }
  }
  host::Machine blocks, bytes;
};

// Each byte from `segment`:`offset` - 16 to `offset` + `length` + 16, the
// offset wrapping at 64 KB.
std::string Around(const host::Machine& m, uint16_t segment, uint16_t offset, uint16_t length) {
  std::string seen;
  for (uint32_t i = 0; i < length + 32u; ++i) {
    seen += (char)m.Read(segment, (uint16_t)(offset - 16 + i));
  }
  return seen;
}

bool SameFrames(const host::Machine& a, const host::Machine& b) {
  const host::FrameMemory &x = a.FrameBuffer(), &y = b.FrameBuffer();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

TEST(MachineBlocks, EachBlockIsItsBytesInTurn) {
  struct {
    const char* what;
    const char* profile;
    uint16_t position, segment, offset, length;
  } cases[] = {
      {"a pixel in the window", "default", 1, 0xA000, 0x1234, 3},
      {"up to the end of the window", "default", 14, 0xA000, 0xF880, 0x780},
      {"the whole window", "default", 3, 0xA000, 0, 0xFFFF},
      {"past the end of the segment", "default", 2, 0xA000, 0xFFF0, 0x20},
      // The last 4 KB step of the card's memory: the window reaches 4,096 bytes.
      {"across the window's reach", "gran-4k", 1023, 0xA000, 4000, 200},
      {"wholly past the reach", "gran-4k", 1023, 0xA000, 0x2000, 300},
      {"a pixel across the window's reach", "gran-4k", 1023, 0xA000, 4094, 3},
      {"a pixel at the end of the window's reach", "gran-4k", 1023, 0xA000, 4093, 3},
      {"window B", "window-b", 5, 0xA000, 0x8000, 1920},
      {"other memory", "default", 0, 0x1234, 0x0010, 600},
      {"other memory past the end of the segment", "default", 0, 0x2000, 0xFFF0, 0x20},
      {"past the end of real-mode memory", "default", 0, 0xFFFF, 0x0000, 0x40},
      {"nothing", "default", 0, 0xA000, 0x100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pair = std::make_unique<Pair>(c.profile, c.position);
    if (c.position == 1023) {  // the fixture: the reach ends at 4,096
      ASSERT_EQ(pair->bytes.Read(0xA000, 4095), 0);
      ASSERT_EQ(pair->bytes.Read(0xA000, 4096), 0xFF);
    }
    std::vector<uint8_t> data(c.length);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 7 + 1);

    pair->blocks.WriteBlock(c.segment, c.offset, data.data(), c.length);
    for (uint16_t i = 0; i < c.length; ++i) {
      pair->bytes.Write(c.segment, (uint16_t)(c.offset + i), data[i]);
    }
    EXPECT_EQ(Around(pair->blocks, c.segment, c.offset, c.length),
              Around(pair->bytes, c.segment, c.offset, c.length));
    EXPECT_TRUE(SameFrames(pair->blocks, pair->bytes));

    std::vector<uint8_t> read(c.length + 1u, 0x5A);
    pair->blocks.ReadBlock(c.segment, c.offset, read.data(), c.length);
    int wrong = 0;
    for (uint16_t i = 0; i < c.length; ++i) {
      wrong += read[i] != pair->blocks.Read(c.segment, (uint16_t)(c.offset + i));
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(read[c.length], 0x5A);  // not a byte more

    pair->blocks.FillBlock(c.segment, (uint16_t)(c.offset + 1), 0xC3, c.length);
    for (uint16_t i = 0; i < c.length; ++i) {
      pair->bytes.Write(c.segment, (uint16_t)(c.offset + 1 + i), 0xC3);
    }
    EXPECT_EQ(Around(pair->blocks, c.segment, c.offset, c.length),
              Around(pair->bytes, c.segment, c.offset, c.length));
    EXPECT_TRUE(SameFrames(pair->blocks, pair->bytes));
  }
}

}  // namespace
