// The adapter that GLINTO_ADAPTER names: a built-in profile or a recorded
// adapter file.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_LOAD_ADAPTER_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_LOAD_ADAPTER_H

#include <string>

#include "platform/host/adapters/adapter.h"

namespace host {

// Fills `image` from GLINTO_ADAPTER's value: a profile name, or else the path
// of a recorded adapter file. An empty or null value is the default profile.
// On failure `error` holds one line naming the problem (no line end).
bool LoadAdapter(const char* value, AdapterImage& image, std::string& error);

}  // namespace host

#endif
