// The host's file service: the program's create, write and close, and the
// whole-file writes of the captures, each replaced, linked or written in
// place (files.h).
#include "platform/host/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/host/ending.h"
#include "platform/host/events.h"

namespace host {

namespace {

enum class Way { Replaced, Linked, InPlace };

struct OpenFile {
  int Fd = -1;  // Replaced and Linked: the file being written; InPlace: -1 until the end
  bool Open = false;
  Way How = Way::Replaced;
  int Slot = -1;            // in the ending's list of files to remove
  int Error = 0;            // errno of the first failed write, 0 while all went well
  bool NotRegular = false;  // refused: a device, a FIFO, a socket
  std::string Temporary, Name;
  std::string Held;  // InPlace: the whole content, collected until the end
  dev_t Device = 0;  // InPlace: the file that was looked at
  ino_t Inode = 0;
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

const char* FolderName(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// What the folder's flags say (chattr): append-only, where no name can be
// removed or renamed over.
bool AppendOnly(const std::string& folder) {
  int fd = ::open(FolderName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool append = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  ::close(fd);
  return append;
}

// A folder in which the user may not put a file of that name in place of
// `older`: one the user may not write, or a sticky one (such as /tmp) where
// another user's file cannot be renamed over.
bool MayNotRenameIn(const std::string& folder, const struct stat& older) {
  if (::faccessat(AT_FDCWD, FolderName(folder), W_OK | X_OK, AT_EACCESS) != 0) return true;
  struct stat st;
  if (::stat(FolderName(folder), &st) != 0) return true;
  uid_t user = ::geteuid();
  return (st.st_mode & S_ISVTX) && user != 0 && older.st_uid != user && st.st_uid != user;
}

// Follows the symbolic link `path`, and any links after it, while the user
// owns each of them, to a regular file or to no file in a folder that
// exists. False for any other link: that one is replaced itself.
bool FollowLink(const std::string& path, std::string& target) {
  std::string at = path;
  const uid_t user = ::geteuid();
  for (int hop = 0; hop < 8; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      struct stat folder;
      if (errno != ENOENT || hop == 0) return false;
      if (::stat(FolderName(FolderOf(at)), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
      target = at;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode) || hop == 0) return false;
      target = at;
      return true;
    }
    if (st.st_uid != user) return false;
    char text[4096];
    ssize_t n = ::readlink(at.c_str(), text, sizeof text);
    if (n <= 0 || n >= (ssize_t)sizeof text) return false;
    std::string next(text, (size_t)n);
    at = next[0] == '/' ? next : FolderOf(at) + next;
  }
  return false;
}

// Gives the new file `fd` what the user set up on `older`: owner and group
// where the program may set them (the group alone when the owner may not
// be given away), then the permission bits, which a change of owner could
// otherwise clear.
int TakeOver(int fd, const struct stat* older) {
  if (!older) return ::fchmod(fd, CreationMode()) == 0 ? 0 : errno;
  if (::fchown(fd, older->st_uid, older->st_gid) != 0) (void)::fchown(fd, (uid_t)-1, older->st_gid);
  return ::fchmod(fd, older->st_mode & 0777) == 0 ? 0 : errno;
}

bool CreateReplaced(const std::string& path, const struct stat* older, OpenFile& file) {
  std::string temporary = FolderOf(path) + ".glinto-XXXXXX";
  int fd, slot;
  {
    // No signal between the file's creation and its place in the list, a
    // fault signal sent by another process included.
    ending::SignalsHeld held(ending::Hold::EverySignal);
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
      file.Error = errno;
      return false;
    }
    slot = ending::RememberFile(temporary.c_str());
  }
  // mkstemp makes the file private; give it the mode a plain create gives,
  // or the older file's.
  int error = slot < 0 ? ENAMETOOLONG : TakeOver(fd, older);
  if (error) {
    file.Error = error;
    ::close(fd);
    ::unlink(temporary.c_str());
    ending::ForgetFile(slot);
    return false;
  }
  file.Fd = fd;
  file.Slot = slot;
  file.Temporary = temporary;
  return true;
}

// An unnamed file in the folder: nothing to remove if the run ends early.
bool CreateLinked(const std::string& path, OpenFile& file) {
  int fd = ::open(FolderName(FolderOf(path)), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    file.Error = errno;
    return false;
  }
  file.Fd = fd;
  return true;
}

bool CreateInPlace(const struct stat& older, OpenFile& file) {
  file.Device = older.st_dev;
  file.Inode = older.st_ino;
  return true;
}

bool Create(const std::string& path, OpenFile& file) {
  file = OpenFile();
  file.Name = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    file.Error = errno;
    return false;
  }
  std::string target;
  if (exists && S_ISLNK(st.st_mode) && FollowLink(path, target)) {
    file.Name = target;
    exists = ::lstat(target.c_str(), &st) == 0;
  }
  const std::string folder = FolderOf(file.Name);
  const bool append = AppendOnly(folder);
  bool created;
  if (!exists) {
    created = append ? CreateLinked(file.Name, file) : CreateReplaced(file.Name, nullptr, file);
    file.How = append ? Way::Linked : Way::Replaced;
  } else if (S_ISLNK(st.st_mode)) {
    // A link that is not followed: replaced, except where no name can be.
    file.Error = EPERM;
    created = !append && CreateReplaced(file.Name, nullptr, file);
  } else if (!S_ISREG(st.st_mode)) {
    file.Error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    file.NotRegular = !S_ISDIR(st.st_mode);
    created = false;
  } else if ((st.st_mode & 0222) == 0 ||
             ::faccessat(AT_FDCWD, file.Name.c_str(), W_OK, AT_EACCESS) != 0) {
    file.Error = EACCES;
    created = false;
  } else if (st.st_nlink > 1 || append || MayNotRenameIn(folder, st)) {
    file.How = Way::InPlace;
    created = CreateInPlace(st, file);
  } else {
    created = CreateReplaced(file.Name, &st, file);
  }
  if (created) file.Error = 0;
  file.Open = created;
  return created;
}

bool WriteFd(int fd, const char* bytes, size_t length, int& error) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!error) error = n < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += n;
    length -= (size_t)n;
  }
  return true;
}

bool Write(OpenFile& file, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  if (file.How != Way::InPlace) return WriteFd(file.Fd, bytes, length, file.Error);
  if (file.Error) return false;
  try {
    // A picture's size at once: its bytes are not moved as it grows.
    if (file.Held.capacity() < (1u << 20)) file.Held.reserve(1u << 20);
    file.Held.append(bytes, length);
  } catch (const std::bad_alloc&) {
    file.Error = ENOMEM;
    return false;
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

// Makes the rename or link itself last: a folder that cannot be opened, or
// a file system that cannot sync folders, is no failure.
int SyncFolder(const std::string& folder) {
  int fd = ::open(FolderName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = Sync(fd);
  ::close(fd);
  return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

// The unnamed file `fd` under `name`, which must not exist.
int Link(int fd, const std::string& name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // No /proc: the file's own descriptor, where the program may use it.
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Writes `size` bytes over the file that Create looked at, from byte 0, and
// cuts it to size. Room and the size limit are checked before the first
// byte, so a full disk or a limit leaves the older content as it was.
int WriteOver(const OpenFile& file, const char* bytes, size_t size) {
  // Not following a link, nor waiting for a FIFO's reader, should another
  // file have taken the name since.
  int fd = ::open(file.Name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  struct stat st;
  struct rlimit limit;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_dev != file.Device || st.st_ino != file.Inode) {
    error = ESTALE;  // not the file the save began with
  } else if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
             limit.rlim_cur < size) {
    error = EFBIG;
  } else if (size > (size_t)st.st_size &&
             ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)size) != 0 && errno != EOPNOTSUPP &&
             errno != ENOSYS) {
    error = errno;
  }
  if (!error) {
    // Once the first byte is over the older ones, the file is whole again
    // before the run may end (short of SIGKILL): even a sent fault signal
    // waits, as only system calls run here.
    ending::SignalsHeld held(ending::Hold::EverySignal);
    for (size_t at = 0; at < size && !error;) {
      ssize_t n = ::pwrite(fd, bytes + at, size - at, (off_t)at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : ENOSPC;
      if (n > 0) at += (size_t)n;
    }
    if (!error && ::ftruncate(fd, (off_t)size) != 0) error = errno;
    if (!error) error = Sync(fd);
  }
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

// Syncs, closes and renames, links or writes over; or removes the temporary
// file. True when the file has its name and its content is on the disk.
// `bytes` and `size`: InPlace's content when it was not collected.
bool Finish(OpenFile& file, const char* bytes = nullptr, size_t size = 0) {
  file.Open = false;
  if (file.How == Way::InPlace) {
    if (!bytes) {
      bytes = file.Held.data();
      size = file.Held.size();
    }
    if (!file.Error) file.Error = WriteOver(file, bytes, size);
    std::string().swap(file.Held);
    return file.Error == 0;
  }
  bool named = false;
  if (!file.Error) file.Error = Sync(file.Fd);
  if (file.How == Way::Linked && !file.Error) {
    file.Error = Link(file.Fd, file.Name);
    named = file.Error == 0;
  }
  if (::close(file.Fd) != 0 && !file.Error) file.Error = errno;
  file.Fd = -1;
  if (file.How == Way::Replaced) {
    if (!file.Error) {
      named = std::rename(file.Temporary.c_str(), file.Name.c_str()) == 0;
      if (!named) file.Error = errno;
    }
    if (!named) ::unlink(file.Temporary.c_str());
    ending::ForgetFile(file.Slot);
    file.Slot = -1;
  }
  if (named) file.Error = SyncFolder(FolderOf(file.Name));
  return file.Error == 0;
}

const int16_t MaxOpenFiles = 8;
OpenFile openFiles[MaxOpenFiles];

// The mapped file (MapFile), the handle it is open under, and why its last
// save failed.
std::string mappedName, mappedPath, mappedFailure;
int16_t mappedHandle = -1;

std::string Reason(const OpenFile& file) {
  if (file.NotRegular) return "not a regular file";
  return std::strerror(file.Error ? file.Error : EIO);
}

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error) {
  OpenFile file;
  bool ok = Create(path, file);
  if (ok && file.How == Way::InPlace) {
    ok = Finish(file, static_cast<const char*>(data), size);
  } else if (ok) {
    Write(file, data, size);
    ok = Finish(file);
  }
  if (!ok) error = Reason(file);
  return ok;
}

int16_t CreateFile(const char* name) {
  int16_t handle = 0;
  while (handle < MaxOpenFiles && openFiles[handle].Open) ++handle;
  const bool mapped = !mappedName.empty() && mappedName == name;
  if (mapped) mappedFailure.clear();
  if (handle == MaxOpenFiles) {
    if (mapped) mappedFailure = std::strerror(EMFILE);
    return -1;
  }
  if (!Create(mapped ? mappedPath : name, openFiles[handle])) {
    if (mapped) mappedFailure = Reason(openFiles[handle]);
    return -1;
  }
  if (mapped) mappedHandle = handle;
  return handle;
}

bool WriteFile(int16_t handle, const void* data, uint16_t length) {
  TheEvents().Checkpoint();
  if (handle < 0 || handle >= MaxOpenFiles || !openFiles[handle].Open) return false;
  return Write(openFiles[handle], data, length);
}

bool CloseFile(int16_t handle) {
  TheEvents().Checkpoint();  // a run that ends here must not keep the file
  if (handle < 0 || handle >= MaxOpenFiles || !openFiles[handle].Open) return false;
  bool finished = Finish(openFiles[handle]);
  if (handle == mappedHandle) {
    if (!finished) mappedFailure = Reason(openFiles[handle]);
    mappedHandle = -1;
  }
  return finished;
}

void MapFile(const char* name, const std::string& path) {
  mappedName = name;
  mappedPath = path;
}

std::string MappedFileFailure() { return mappedFailure; }

}  // namespace host
