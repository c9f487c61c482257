#include "platform/host/capture.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/host/escaped.h"
#include "platform/host/files.h"
#include "platform/host/machine.h"

namespace host {

namespace {

std::string captureFolder;
bool folderChecked = false;

// Captures are a comfort, not part of the run: a capture that cannot be
// taken is said once and ends them.
void GiveUp() { captureFolder.clear(); }

// A capture's own copies, its picture and its PNG, within the limit.
bool WithinLimit(const ScreenMode& mode) {
  size_t needed = 2 * PictureBytes(mode.Width, mode.Height);
  if (needed <= PictureCopyLimit) return true;
  std::fprintf(stderr,
               "glinto: a capture of %u x %u pixels would need %zu MB, more than its %zu MB; "
               "the run goes on without captures\n",
               (unsigned)mode.Width, (unsigned)mode.Height, (needed + (1 << 20) - 1) >> 20,
               PictureCopyLimit >> 20);
  return false;
}

void CaptureAtWait(int number) {
  const ScreenMode& mode = TheMachine().Mode();
  if (!mode.Graphics || captureFolder.empty()) return;
  if (!WithinLimit(mode)) return GiveUp();
  // A folder that is not there yet is made (its parent must be), once, at
  // the first capture: a run that never reaches graphics makes none.
  if (!folderChecked) {
    folderChecked = true;
    if (::mkdir(captureFolder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "glinto: cannot make capture folder %s: %s\n",
                   Escaped(captureFolder).c_str(), std::strerror(errno));
      return GiveUp();
    }
  }
  std::string path = captureFolder + "/wait-" + std::to_string(number) + ".png";
  std::string error;
  bool written;
  try {
    written = WritePng(path, mode.Width, mode.Height, TheMachine().ScreenRgb(), error);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "glinto: no memory for a capture of %u x %u pixels; the run goes on without "
                 "captures\n",
                 (unsigned)mode.Width, (unsigned)mode.Height);
    return GiveUp();
  }
  if (!written) {
    std::fprintf(stderr, "glinto: cannot write capture %s: %s\n", Escaped(path).c_str(),
                 error.c_str());
    GiveUp();
  }
}

class WaitCaptures : public Listener {
 public:
  void WaitBegins(int number) override { CaptureAtWait(number); }
};

}  // namespace

void SetCaptureFolder(const std::string& folder) { captureFolder = folder; }

Listener& Captures() {
  static WaitCaptures captures;
  return captures;
}

bool WritePng(const std::string& path, uint16_t width, uint16_t height,
              const std::vector<uint8_t>& rgb, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // Made in memory first, then written like the picture file: a capture
  // that fails leaves no part of itself and keeps an older one whole.
  const png_int_32 stride = (png_int_32)width * 3;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    error = image.message;
    return false;
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), stride, nullptr)) {
    error = image.message;
    return false;
  }
  return WriteWholeFile(path, bytes.data(), size, error);
}

bool ReadPng(const std::string& path, uint16_t& width, uint16_t& height, std::vector<uint8_t>& rgb,
             std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = image.message;
    return false;
  }
  width = (uint16_t)image.width;
  height = (uint16_t)image.height;
  return true;
}

}  // namespace host
