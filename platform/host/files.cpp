// The host's file service: the platform's create, write and close, and the
// whole-file writes of the captures, all by temporary name and rename.
#include "platform/host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/configuration.h"
#include "platform/host/ending.h"
#include "platform/host/live/live.h"
#include "platform/platform.h"

namespace host {

namespace {

struct OpenFile {
  int Fd = -1;
  int Slot = -1;  // in the ending's list of files to remove
  int Error = 0;  // errno of the first failed write, 0 while all went well
  std::string Temporary, Name;
};

mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// An existing regular file `path` that must stay as it is.
bool MayNotReplace(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool Create(const std::string& path, OpenFile& file) {
  if (MayNotReplace(path)) {
    file.Error = EACCES;
    return false;
  }
  std::string temporary = FolderOf(path) + ".glinto-XXXXXX";
  int fd, slot;
  {
    // No signal between the file's creation and its place in the list.
    ending::SignalsHeld held;
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
      file.Error = errno;
      return false;
    }
    slot = ending::RememberFile(temporary.c_str());
  }
  // mkstemp makes the file private; give it the mode a plain create gives.
  if (slot < 0 || ::fchmod(fd, CreationMode()) != 0) {
    file.Error = slot < 0 ? ENAMETOOLONG : errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    ending::ForgetFile(slot);
    return false;
  }
  file.Fd = fd;
  file.Slot = slot;
  file.Error = 0;
  file.Temporary = temporary;
  file.Name = path;
  return true;
}

bool Write(OpenFile& file, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(file.Fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!file.Error) file.Error = n < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += n;
    length -= (size_t)n;
  }
  return true;
}

int Sync(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Makes the rename itself last: a folder that cannot be opened, or a file
// system that cannot sync folders, is no failure.
int SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = Sync(fd);
  ::close(fd);
  return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

// Syncs, closes and renames; or removes the temporary file. True when the
// file has its name and its content is on the disk.
bool Finish(OpenFile& file) {
  bool renamed = false;
  if (!file.Error) file.Error = Sync(file.Fd);
  if (::close(file.Fd) != 0 && !file.Error) file.Error = errno;
  file.Fd = -1;
  if (!file.Error) {
    renamed = std::rename(file.Temporary.c_str(), file.Name.c_str()) == 0;
    if (!renamed) file.Error = errno;
  }
  if (!renamed) ::unlink(file.Temporary.c_str());
  ending::ForgetFile(file.Slot);
  file.Slot = -1;
  if (renamed) file.Error = SyncFolder(FolderOf(file.Name));
  return file.Error == 0;
}

const int16_t MaxOpenFiles = 8;
OpenFile openFiles[MaxOpenFiles];

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OpenFile file;
  bool ok = Create(path, file);
  if (ok) {
    Write(file, data, size);
    ok = Finish(file);
  }
  if (!ok) error = std::strerror(file.Error ? file.Error : EIO);
  return ok;
}

}  // namespace host

namespace platform {

int16_t FileCreate(const char* name) {
  host::Configure();
  int16_t handle = 0;
  while (handle < host::MaxOpenFiles && host::openFiles[handle].Fd >= 0) ++handle;
  if (handle == host::MaxOpenFiles) return -1;
  return host::Create(name, host::openFiles[handle]) ? handle : -1;
}

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  host::live::Checkpoint();
  if (handle < 0 || handle >= host::MaxOpenFiles || host::openFiles[handle].Fd < 0) return false;
  return host::Write(host::openFiles[handle], data, length);
}

bool FileClose(int16_t handle) {
  host::live::Checkpoint();  // a run that ends here must not keep the file
  if (handle < 0 || handle >= host::MaxOpenFiles || host::openFiles[handle].Fd < 0) return false;
  return host::Finish(host::openFiles[handle]);
}

}  // namespace platform
