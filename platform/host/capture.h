// Lossless PNG pictures of the simulated screen.
#ifndef GLINTO_PLATFORM_HOST_CAPTURE_H
#define GLINTO_PLATFORM_HOST_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes `rgb` (rows of width * 3 bytes, top row first) as an 8-bit RGB
// PNG; on failure `error` says why.
bool WritePng(const std::string& path, uint16_t width, uint16_t height,
              const std::vector<uint8_t>& rgb, std::string& error);

// Reads an 8-bit RGB PNG back (for tests and comparisons).
bool ReadPng(const std::string& path, uint16_t& width, uint16_t& height,
             std::vector<uint8_t>& rgb, std::string& error);

}  // namespace host

#endif
