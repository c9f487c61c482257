// The substitute VESA adapter of the host build: what it answers to the
// three VBE calls, as one plain image that a built-in profile or a recorded
// adapter file fills.
#ifndef GLINTO_PLATFORM_HOST_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct AdapterMode {
  uint16_t Number = 0;
  uint16_t InfoStatus = 0x004F;  // answer of 4F01h for this mode
  uint8_t Info[256] = {};        // its ModeInfoBlock
};

struct AdapterImage {
  uint16_t InfoStatus = 0x004F;    // answer of 4F00h
  uint8_t Info[256] = {};          // the VbeInfoBlock
  std::vector<AdapterMode> Modes;  // the mode list in order, without FFFFh
  uint8_t Oem[64] = {};            // the bytes found at OemStringPtr
  // Answer of 4F02h for a mode of the list whose information call succeeds
  // and whose attributes say supported; any other mode gets 014Fh.
  uint16_t SetModeStatus = 0x004F;
};

// Fills `image` from GLINTO_ADAPTER's value: a profile name, or else the path
// of a recorded adapter file. An empty or null value is the default profile.
// On failure `error` holds one line naming the problem (no line end).
bool LoadAdapter(const char* value, AdapterImage& image, std::string& error);

// The default profile: a VBE 2.0 card with the usual 100h-11Bh modes, 112h
// being 640 x 480 x 24 bits at 1,920 bytes per line, window A at A000h.
AdapterImage DefaultAdapter();

// Parses a recorded adapter (little-endian): u16 status of 4F00h, the
// 256-byte VbeInfoBlock; per entry of the mode list a u16 mode number and,
// unless it is FFFFh, the u16 status of 4F01h and the 256-byte
// ModeInfoBlock; then the 64 bytes found at OemStringPtr.
bool ParseRecordedAdapter(const uint8_t* data, size_t size, AdapterImage& image,
                          std::string& error);

// The inverse of ParseRecordedAdapter. Every mode of `image` is written,
// so an image whose list holds a mode numbered FFFFh, or more than
// kMaxRecordedModes modes, does not read back as it was.
std::vector<uint8_t> SerializeAdapter(const AdapterImage& image);

// The longest mode list a recorded adapter may hold (entries before FFFFh).
constexpr size_t kMaxRecordedModes = 1024;

// The names of the built-in profiles, "default" first.
std::vector<std::string> AdapterProfileNames();

// Fills `image` with the built-in profile `name`; false when there is none.
bool BuiltinAdapter(const std::string& name, AdapterImage& image);

}  // namespace host

#endif
