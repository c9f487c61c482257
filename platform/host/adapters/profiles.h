// The built-in adapters of the host build: the default card and the
// profiles, each a small change of it, that GLINTO_ADAPTER names.
#ifndef GLINTO_PLATFORM_HOST_ADAPTERS_PROFILES_H
#define GLINTO_PLATFORM_HOST_ADAPTERS_PROFILES_H

#include <string>
#include <vector>

#include "platform/host/adapters/adapter.h"

namespace host {

// The default profile: a VBE 2.0 card with the usual 100h-11Bh modes, 112h
// being 640 x 480 x 24 bits at 1,920 bytes per line, window A at A000h.
AdapterImage DefaultAdapter();

// The names of the built-in profiles, "default" first.
std::vector<std::string> AdapterProfileNames();

// Fills `image` with the built-in profile `name`; false when there is none.
bool BuiltinAdapter(const std::string& name, AdapterImage& image);

}  // namespace host

#endif
