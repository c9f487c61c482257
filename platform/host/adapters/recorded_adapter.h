// Recorded adapter files: what a real card answered, read into an adapter
// image and written back.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_RECORDED_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_RECORDED_ADAPTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/adapters/adapter.h"

namespace host {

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

}  // namespace host

#endif
