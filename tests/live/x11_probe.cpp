// Looks at the live window from outside, as an X client of its own:
//   x11_probe find TITLE-PART TIMEOUT-MS    prints the id of the first window
//                                           whose name holds TITLE-PART
//   x11_probe compare ID PNG [SCALE]        takes a screenshot of the window
//                                           and compares it pixel for pixel
//                                           with PNG enlarged SCALE times
//                                           and centred on black
//   x11_probe resize ID WIDTH HEIGHT        resizes the window
//   x11_probe close ID                      asks the window to close, as a
//                                           window manager's close button does
//   x11_probe kill ID                       has the server drop the window's
//                                           client, as xkill does
// Exit code 0 on success, 1 on a mismatch or timeout, 2 on bad use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/capture.h"

namespace {

// Windows come and go while the tree is walked: an error about one that is
// gone is no reason to stop.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

bool NameHolds(Display* display, Window window, const char* part) {
  char* name = nullptr;
  bool holds = false;
  if (XFetchName(display, window, &name) && name) {
    holds = std::strstr(name, part) != nullptr;
    XFree(name);
  }
  return holds;
}

Window FindWindow(Display* display, Window under, const char* part) {
  if (NameHolds(display, under, part)) return under;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], part);
  if (children) XFree(children);
  return found;
}

int Find(Display* display, const char* part, long timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (Window w = FindWindow(display, DefaultRootWindow(display), part)) {
      std::printf("0x%lx\n", (unsigned long)w);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  std::fprintf(stderr, "x11_probe: no window named like \"%s\"\n", part);
  return 1;
}

int Shift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int Compare(Display* display, Window window, const char* png, int scale) {
  uint16_t width, height;
  std::vector<uint8_t> expected;
  std::string error;
  if (!host::ReadPng(png, width, height, expected, error)) {
    std::fprintf(stderr, "x11_probe: %s: %s\n", png, error.c_str());
    return 2;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 2;
  int w = attributes.width, h = attributes.height;
  if (w < width * scale || h < height * scale) {
    std::fprintf(stderr, "x11_probe: window is %dx%d, smaller than %dx%d\n", w, h, width * scale,
                 height * scale);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return 2;
  int left = (w - width * scale) / 2, top = (h - height * scale) / 2;
  long wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      uint8_t got[3] = {(uint8_t)((pixel & image->red_mask) >> Shift(image->red_mask)),
                        (uint8_t)((pixel & image->green_mask) >> Shift(image->green_mask)),
                        (uint8_t)((pixel & image->blue_mask) >> Shift(image->blue_mask))};
      uint8_t want[3] = {0, 0, 0};
      int px = x - left, py = y - top;
      if (px >= 0 && py >= 0 && px < width * scale && py < height * scale) {
        std::memcpy(want, &expected[((size_t)(py / scale) * width + px / scale) * 3], 3);
      }
      if (std::memcmp(got, want, 3) != 0) {
        if (wrong < 5) {
          std::fprintf(stderr, "x11_probe: (%d, %d) is %d %d %d, not %d %d %d\n", x, y, got[0],
                       got[1], got[2], want[0], want[1], want[2]);
        }
        ++wrong;
      }
    }
  }
  XDestroyImage(image);
  if (wrong) {
    std::fprintf(stderr, "x11_probe: %ld of %d pixels differ from %s\n", wrong, w * h, png);
    return 1;
  }
  return 0;
}

int Close(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11_probe: no X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreError);
  std::string command = argv[1];
  int code = 2;
  if (command == "find" && argc == 4) {
    code = Find(display, argv[2], std::atol(argv[3]));
  } else {
    Window window = (Window)std::strtoul(argv[2], nullptr, 0);
    if (command == "compare" && (argc == 4 || argc == 5)) {
      code = Compare(display, window, argv[3], argc == 5 ? std::atoi(argv[4]) : 1);
    } else if (command == "resize" && argc == 5) {
      XMoveResizeWindow(display, window, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]));
      XSync(display, False);
      code = 0;
    } else if (command == "close" && argc == 3) {
      code = Close(display, window);
    } else if (command == "kill" && argc == 3) {
      XKillClient(display, window);
      XSync(display, False);
      code = 0;
    }
  }
  XCloseDisplay(display);
  return code;
}
