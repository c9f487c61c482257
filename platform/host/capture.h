// Lossless PNG pictures of the simulated screen: the captures that
// GLINTO_CAPTURE asks for at the waits, and the PNG files themselves.
#ifndef GLINTO_PLATFORM_HOST_CAPTURE_H
#define GLINTO_PLATFORM_HOST_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/events.h"

namespace host {

// The folder of the captures; empty (the default) takes none. A folder that
// does not exist is made at the first capture, when its parent exists.
void SetCaptureFolder(const std::string& folder);

// Listens to the waits (events.h): at the wait for ENTER numbered `number`
// (counting every wait), in a graphics mode, writes the screen as
// wait-NUMBER.png in the capture folder. A capture that cannot be written
// gives one line on standard error and ends the captures; the run goes on.
Listener& Captures();

// Writes `rgb` (rows of width * 3 bytes, top row first) as an 8-bit RGB
// PNG; on failure `error` says why.
bool WritePng(const std::string& path, uint16_t width, uint16_t height,
              const std::vector<uint8_t>& rgb, std::string& error);

// Reads an 8-bit RGB PNG back (for tests and comparisons).
bool ReadPng(const std::string& path, uint16_t& width, uint16_t& height, std::vector<uint8_t>& rgb,
             std::string& error);

}  // namespace host

#endif
