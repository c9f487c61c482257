#include "platform/host/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace host {

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console errors are not examined
    text += n;
    length -= (size_t)n;
  }
}

}  // namespace host
