// The choice of GLINTO_ADAPTER between a built-in profile and a recorded
// adapter file, and the reading of that file.
#include "platform/host/adapters/load_adapter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "platform/host/escaped.h"

namespace host {
namespace {

// Reads at most `limit` bytes of `path`; false with errno's text in `why`.
bool ReadFile(const char* path, size_t limit, std::vector<uint8_t>& bytes, std::string& why) {
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[4096];
  bool ok = true;
  while (bytes.size() < limit) {
    const size_t want = limit - bytes.size() < sizeof chunk ? limit - bytes.size() : sizeof chunk;
    errno = 0;
    const size_t got = std::fread(chunk, 1, want, file);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < want) {
      if (std::ferror(file)) {
        why = errno != 0 ? std::strerror(errno) : "read error";
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  return ok;
}

}  // namespace

bool LoadAdapter(const char* value, AdapterImage& image, std::string& error) {
  error.clear();
  if (value == nullptr || *value == '\0') {
    image = DefaultAdapter();
    return true;
  }
  if (BuiltinAdapter(value, image)) return true;

  std::vector<uint8_t> bytes;
  std::string why;
  // Reading stops one byte past the longest recording there can be, and the
  // parser names the excess.
  if (!ReadFile(value, recording::MaxRecordingBytes + 1, bytes, why)) {
    std::string names;
    for (const std::string& name : AdapterProfileNames()) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    error = "GLINTO_ADAPTER: \"" + Escaped(value) + "\" is neither an adapter profile (" + names +
            ") nor a readable file (" + why + ")";
    return false;
  }
  AdapterImage parsed;
  std::string problem;
  if (!ParseRecordedAdapter(bytes.data(), bytes.size(), parsed, problem)) {
    error = "GLINTO_ADAPTER: recorded adapter \"" + Escaped(value) + "\": " + problem;
    return false;
  }
  image = parsed;
  return true;
}

}  // namespace host
