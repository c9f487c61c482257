// The host's file service. A file is written under a temporary name in its
// own folder and takes its real name only when every write and the close
// succeeded, so a failed save never destroys an older file or leaves a
// short one behind.
#include "platform/host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/host/configuration.h"
#include "platform/host/live/live.h"
#include "platform/platform.h"

namespace {

struct OpenFile {
  int Fd = -1;
  bool Failed = false;
  std::string Temporary, Name;
};

const int16_t MaxOpenFiles = 8;
OpenFile openFiles[MaxOpenFiles];

mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

namespace host {

void RemoveUnfinishedFiles() {
  for (OpenFile& file : openFiles) {
    if (file.Fd < 0) continue;
    ::close(file.Fd);
    file.Fd = -1;
    ::unlink(file.Temporary.c_str());
  }
}

}  // namespace host

namespace platform {

int16_t FileCreate(const char* name) {
  host::Configure();
  int16_t handle = 0;
  while (handle < MaxOpenFiles && openFiles[handle].Fd >= 0) ++handle;
  if (handle == MaxOpenFiles) return -1;

  std::string path = name;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string temporary = folder + ".glinto-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return -1;
  // mkstemp makes the file private; give it the mode a plain create gives.
  if (::fchmod(fd, CreationMode()) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return -1;
  }
  openFiles[handle].Fd = fd;
  openFiles[handle].Failed = false;
  openFiles[handle].Temporary = temporary;
  openFiles[handle].Name = path;
  return handle;
}

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  host::live::Checkpoint();
  if (handle < 0 || handle >= MaxOpenFiles || openFiles[handle].Fd < 0) return false;
  OpenFile& file = openFiles[handle];
  const char* bytes = static_cast<const char*>(data);
  size_t left = length;
  while (left > 0) {
    ssize_t n = ::write(file.Fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file.Failed = true;
      return false;
    }
    bytes += n;
    left -= (size_t)n;
  }
  return true;
}

bool FileClose(int16_t handle) {
  host::live::Checkpoint();  // a run that ends here must not keep the file
  if (handle < 0 || handle >= MaxOpenFiles || openFiles[handle].Fd < 0) return false;
  OpenFile& file = openFiles[handle];
  bool ok = ::close(file.Fd) == 0 && !file.Failed;
  file.Fd = -1;
  if (ok) ok = std::rename(file.Temporary.c_str(), file.Name.c_str()) == 0;
  if (!ok) ::unlink(file.Temporary.c_str());
  return ok;
}

}  // namespace platform
