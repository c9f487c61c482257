// The DOS build's file service. A file is written under a temporary name
// beside it (GLINTO.BMP: GLINTO.$$$) and takes its real name only when
// every write, the commit and the close succeeded. DOS's rename does not
// replace a file, so an older file of that name first moves to a name that
// DOS makes up for it (function 5Ah), the new file takes the name, and the
// older one is deleted; a failure on the way puts the older file back. A
// failed save thus never leaves a short file under the name or loses an
// older one. docs/dos.md lists what a power cut at each step leaves.
//
// One file at a time; no heap. The same source is compiled into the DOS
// programs and, on the host, into a unit test with scripted DOS calls.
#include "platform/dos/files.h"

#include "platform/dos/file_calls.h"
#include "platform/platform.h"

namespace {

// Room for a DOS path and its terminating zero.
const uint16_t PathRoom = 80;
// Function 5Ah appends a name of up to 12 characters and a zero.
const uint16_t UniqueRoom = 13;
const uint16_t VersionUnique = 0x0300;
const uint16_t VersionCommit = 0x031E;
// An older file with any of these is not replaced: DOS would not let it be
// deleted (read-only), or it is no plain file.
const uint16_t Kept = dos::ReadOnly | dos::Hidden | dos::System | dos::Volume | dos::Directory;

enum Stage : uint8_t { Idle, Writing, Replacing };

struct Save {
  Stage stage;
  bool failed;  // a write went wrong
  bool older;   // a file of the name exists and is to be replaced
  uint16_t handle;
  char name[PathRoom];
  char temporary[PathRoom];
  char moved[PathRoom + UniqueRoom];  // where the older file moves to
};

Save save;

// Fills in the names of a save of `name`: the temporary name (the same with
// the extension $$$) and the folder for function 5Ah. False when the name is
// too long, has no base name or is itself a temporary name.
bool SetNames(const char* name) {
  uint16_t length = 0, folder = 0, base = 0;
  for (; name[length] != 0; ++length) {
    if (length + 5 >= PathRoom) return false;  // ".$$$" and the zero must fit
    char c = name[length];
    save.name[length] = c;
    if (c == '\\' || c == '/' || c == ':') folder = (uint16_t)(length + 1), base = 0;
    if (c == '.') base = length;
  }
  save.name[length] = 0;
  if (base <= folder) base = length;  // no extension
  if (base == folder) return false;
  const char Extension[] = ".$$$";
  for (uint16_t i = 0; i < base; ++i) save.temporary[i] = name[i];
  for (uint16_t i = 0; i < 5; ++i) save.temporary[base + i] = Extension[i];
  for (uint16_t i = 0; save.temporary[i] == name[i]; ++i) {
    if (name[i] == 0) return false;
  }

  uint16_t n = 0;
  for (; n < folder; ++n) save.moved[n] = name[n];
  if (folder == 0 || name[folder - 1] == ':') {
    save.moved[n++] = '.';  // the current folder
    save.moved[n++] = '\\';
  }
  for (uint16_t i = 0; i <= UniqueRoom; ++i) save.moved[n + i] = 0;
  return true;
}

// The new file is closed under its temporary name: it takes the name.
bool PutInPlace() {
  if (!save.older) return dos::RenameFile(save.temporary, save.name) == 0;

  // 5Ah makes a file under a name that no file has; the older file can take
  // that name only once it is free again.
  uint16_t placeholder;
  if (dos::CreateUniqueFile(save.moved, placeholder) != 0) return false;
  bool closed = dos::CloseFile(placeholder) == 0;
  if (dos::DeleteFile(save.moved) != 0 || !closed) return false;
  if (dos::RenameFile(save.name, save.moved) != 0) return false;
  if (dos::RenameFile(save.temporary, save.name) != 0) {
    dos::RenameFile(save.moved, save.name);  // the older file back
    return false;
  }
  // The new file is in place: should this fail, the older one stays behind
  // under the made-up name, and the save still succeeded.
  dos::DeleteFile(save.moved);
  return true;
}

}  // namespace

namespace dos {

bool AbandonFile() {
  if (save.stage == Replacing) return false;
  if (save.stage == Writing) {
    dos::CloseFile(save.handle);
    dos::DeleteFile(save.temporary);
    save.stage = Idle;
  }
  return true;
}

}  // namespace dos

namespace platform {

int16_t FileCreate(const char* name) {
  if (save.stage != Idle || !SetNames(name)) return -1;
  uint16_t attributes = 0;
  uint16_t error = dos::GetAttributes(save.name, attributes);
  if (error != 0 && error != dos::FileNotFound) return -1;
  save.older = error == 0;
  if (save.older && (attributes & Kept) != 0) return -1;
  // Without function 5Ah there is no safe way past an older file.
  if (save.older && dos::DosVersion() < VersionUnique) return -1;

  // A temporary file left by a run that a power cut ended goes first.
  dos::DeleteFile(save.temporary);
  uint16_t handle;
  if (dos::CreateFile(save.temporary, handle) != 0) return -1;
  save.handle = handle;
  save.failed = false;
  save.stage = Writing;
  return (int16_t)handle;
}

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  Checkpoint();  // a break noted during the save ends the run here
  if (save.stage != Writing || (uint16_t)handle != save.handle || save.failed) return false;
  if (length == 0) return true;  // a write of 0 bytes would cut the file short
  uint16_t written = 0;
  if (dos::WriteFile(save.handle, data, length, written) != 0 || written != length) {
    save.failed = true;  // the writes that follow are not tried
  }
  return !save.failed;
}

bool FileClose(int16_t handle) {
  if (save.stage != Writing || (uint16_t)handle != save.handle) return false;
  save.stage = Replacing;
  bool ok = !save.failed;
  if (ok && dos::DosVersion() >= VersionCommit) ok = dos::CommitFile(save.handle) == 0;
  ok = dos::CloseFile(save.handle) == 0 && ok;
  ok = ok && PutInPlace();
  if (!ok) dos::DeleteFile(save.temporary);
  save.stage = Idle;
  return ok;
}

}  // namespace platform
