// Recorded adapter files: what a real card answered, read into an adapter
// image and written back. The format is platform/adapter_recording.h.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_RECORDED_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_RECORDED_ADAPTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/adapter_recording.h"
#include "platform/host/adapters/adapter.h"

namespace host {

// Reads a recorded adapter file (platform/adapter_recording.h) into
// `image`. On failure `error` holds one line naming the problem and `image`
// is left alone.
bool ParseRecordedAdapter(const uint8_t* data, size_t size, AdapterImage& image,
                          std::string& error);

// The inverse of ParseRecordedAdapter. Every mode of `image` is written,
// so an image whose list holds a mode numbered FFFFh, or more than
// recording::MaxRecordedModes modes, or whose unlisted modes are other than
// one 112h missing from the list, does not read back as it was.
std::vector<uint8_t> SerializeAdapter(const AdapterImage& image);

}  // namespace host

#endif
