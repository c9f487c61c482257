// The substitute VESA adapter of the host build: what it answers to the
// three VBE calls, as one plain image that a built-in profile or a recorded
// adapter file fills.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_ADAPTER_H

#include <cstdint>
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

}  // namespace host

#endif
