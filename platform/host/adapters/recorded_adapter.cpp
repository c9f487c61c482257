// Recorded adapter files: what a real card answered to 4F00h and to 4F01h for
// every mode of its list, and the OEM bytes, replayed as recorded.
//
// Layout, little-endian:
//   u16 status of 4F00h, 256 bytes VbeInfoBlock;
//   per entry of the mode list: u16 mode number, and unless it is FFFFh,
//   u16 status of 4F01h and 256 bytes ModeInfoBlock;
//   64 bytes found at OemStringPtr; nothing after them.
//
// Every byte value is accepted: the records are replayed, not judged. What is
// rejected is a file that does not have this shape. The mode list may repeat
// a number (real lists do); the replay answers with the first entry.
//
// The mode list is capped at kMaxRecordedModes (1024) entries. A card's list
// sits in its ROM or in the 256-byte information block and holds a few dozen
// modes; the cap is far above that yet keeps the list within 2 KB of the
// simulated memory and a file under 270 KB, and stops a file of garbage from
// being taken as a list of thousands of modes.
#include "platform/host/adapters/recorded_adapter.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace host {
namespace {

constexpr size_t kInfoSize = 256;
constexpr size_t kHeaderSize = 2 + kInfoSize;
constexpr size_t kEntrySize = 2 + 2 + kInfoSize;  // number, status, record
constexpr size_t kOemSize = sizeof(AdapterImage{}.Oem);
constexpr uint16_t kEndOfList = 0xFFFF;

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void Append16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

std::string Format(const char* pattern, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

bool ParseRecordedAdapter(const uint8_t* data, size_t size, AdapterImage& image,
                          std::string& error) {
  static_assert(sizeof(AdapterMode{}.Info) == kInfoSize &&
                sizeof(AdapterImage{}.Info) == kInfoSize);
  error.clear();
  if (size < kHeaderSize) {
    error = Format(
        "truncated in the controller information: %lu bytes, the status word and the "
        "VbeInfoBlock take %lu",
        size, kHeaderSize);
    return false;
  }
  AdapterImage parsed;
  parsed.InfoStatus = Get16(data);
  std::memcpy(parsed.Info, data + 2, kInfoSize);
  parsed.SetModeStatus = 0x004F;

  size_t at = kHeaderSize;
  for (;;) {
    const size_t entry = parsed.Modes.size() + 1;
    if (at == size) {
      error =
          Format("the mode list has no end mark FFFFh before the end of the file (byte %lu)", at);
      return false;
    }
    if (size - at < 2) {
      error = Format("truncated in the number of mode list entry %lu at byte %lu", entry, at);
      return false;
    }
    const uint16_t number = Get16(data + at);
    if (number == kEndOfList) {
      at += 2;
      break;
    }
    if (parsed.Modes.size() == kMaxRecordedModes) {
      error =
          Format("the mode list is longer than %lu entries (entry %lu, at byte %lu, is not FFFFh)",
                 kMaxRecordedModes, entry, at);
      return false;
    }
    if (size - at < kEntrySize) {
      error = Format("truncated in mode list entry %lu (mode %lXh) at byte %lu", entry, number, at);
      error += Format(": it takes %lu bytes, %lu are left", kEntrySize, size - at);
      return false;
    }
    AdapterMode mode;
    mode.Number = number;
    mode.InfoStatus = Get16(data + at + 2);
    std::memcpy(mode.Info, data + at + 4, kInfoSize);
    parsed.Modes.push_back(mode);
    at += kEntrySize;
  }

  if (size - at < kOemSize) {
    error = Format("truncated in the OEM bytes at byte %lu: %lu of %lu", at, size - at, kOemSize);
    return false;
  }
  std::memcpy(parsed.Oem, data + at, kOemSize);
  at += kOemSize;
  if (at != size) {
    error = Format("%lu trailing bytes after the OEM bytes, from byte %lu", size - at, at);
    return false;
  }
  image = std::move(parsed);
  return true;
}

std::vector<uint8_t> SerializeAdapter(const AdapterImage& image) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + image.Modes.size() * kEntrySize + 2 + kOemSize);
  Append16(out, image.InfoStatus);
  out.insert(out.end(), image.Info, image.Info + kInfoSize);
  for (const AdapterMode& mode : image.Modes) {
    Append16(out, mode.Number);
    Append16(out, mode.InfoStatus);
    out.insert(out.end(), mode.Info, mode.Info + kInfoSize);
  }
  Append16(out, kEndOfList);
  out.insert(out.end(), image.Oem, image.Oem + kOemSize);
  return out;
}

}  // namespace host
