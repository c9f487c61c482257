// Fuzz target for recorded adapter files: whatever the bytes, parsing must
// not crash; a rejected file gets one non-empty error line and leaves the
// image alone; an accepted file serializes back to exactly its bytes.
//
// Built with -DGLINTO_WRITE_SEEDS instead, it is a small program that writes
// every built-in profile, serialized, into the folder given as its argument:
// the seed corpus.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#ifdef GLINTO_FUZZ_MACHINE
#include "platform/host/machine.h"
#endif

#ifndef GLINTO_WRITE_SEEDS

#ifdef GLINTO_FUZZ_MACHINE
// The machine's view of an accepted image: installed, asked what the
// program asks, mode 112h set and its window moved and used.
static void ExerciseMachine(const host::AdapterImage& image) {
  static host::Machine machine;
  if (!machine.Install(image)) return;  // more memory than this machine gives
  VbeInfoBlock controller = {};
  machine.ControllerInfo(controller);
  const uint32_t oem = controller.OemStringPtr;
  for (uint16_t i = 0; i < 64; ++i) machine.Read((uint16_t)(oem >> 16), (uint16_t)(oem + i));
  uint16_t segment = (uint16_t)(controller.VideoModePtr >> 16);
  uint16_t offset = (uint16_t)controller.VideoModePtr;
  ModeInfoBlock record = {};
  for (size_t n = 0; n <= recording::MaxRecordedModes; ++n, offset = (uint16_t)(offset + 2)) {
    const uint16_t mode = (uint16_t)(machine.Read(segment, offset) |
                                     machine.Read(segment, (uint16_t)(offset + 1)) << 8);
    if (mode == EndOfModeList) break;
    machine.ModeInfo(mode, record);
  }
  if (machine.ModeInfo(0x112, record) != 0x004F) return;
  if (machine.SetMode(0x112) != 0x004F) return;
  const uint32_t func = record.WinFuncPtr;
  const uint16_t windowSegment = record.WinASegment;
  for (uint16_t position : {0, 1, 14, 0xFFFF}) {
    machine.WindowControl(func, 0, position);
    machine.Write(windowSegment, 0, 1);
    machine.Write(windowSegment, 0xFFFF, 2);
    machine.Read(windowSegment, 0x8000);
  }
  machine.Fill(windowSegment, 0);
  machine.SetTextMode();
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> untouched = host::SerializeAdapter(host::DefaultAdapter());
  host::AdapterImage image = host::DefaultAdapter();
  std::string error;
  if (!host::ParseRecordedAdapter(data, size, image, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) {
      std::fprintf(stderr, "rejected without one error line: \"%s\"\n", error.c_str());
      std::abort();
    }
    if (host::SerializeAdapter(image) != untouched) {
      std::fprintf(stderr, "a rejected file changed the image\n");
      std::abort();
    }
    return 0;
  }
  if (!error.empty() || image.SetModeStatus != 0x004F ||
      image.Modes.size() > recording::MaxRecordedModes) {
    std::fprintf(stderr, "accepted with error \"%s\", %zu modes\n", error.c_str(),
                 image.Modes.size());
    std::abort();
  }
  const std::vector<uint8_t> again = host::SerializeAdapter(image);
  if (again.size() != size || (size != 0 && std::memcmp(again.data(), data, size) != 0)) {
    std::fprintf(stderr, "round trip differs: %zu bytes in, %zu out\n", size, again.size());
    std::abort();
  }
#ifdef GLINTO_FUZZ_MACHINE
  ExerciseMachine(image);
#endif
  return 0;
}

#else

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  for (const std::string& name : host::AdapterProfileNames()) {
    host::AdapterImage image;
    if (!host::BuiltinAdapter(name, image)) return 1;
    const std::vector<uint8_t> bytes = host::SerializeAdapter(image);
    const std::string path = std::string(argv[1]) + "/seed-" + name + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

#endif
