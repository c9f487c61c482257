// The DOS build's file service. A file is written under a temporary name
// beside it (GLINTO.BMP: GLINTO.$$$) and takes its real name only when
// every write, the commit and the close succeeded. DOS's rename does not
// replace a file, so an older file of that name first moves to a name that
// DOS makes up for it (function 5Ah), the new file takes the name, and the
// older one is deleted. Every rename is checked by looking up both names,
// as a DOS may report success for a rename that did nothing or lost the
// file; a failure on the way puts the older file back where it can. A
// whole picture is deleted only while the other one stands under the name.
//
// A disk without room for a second copy of the picture, but with an older
// one at least as large, gets the picture written over the older one in
// place: no cluster is added, so a full disk cannot stop it. The way is
// chosen before the first byte, as nothing can be held back (no heap, and
// the screen is wiped as it is read). docs/dos.md lists what a power cut or
// a disk error at each step leaves.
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

// From InPlace on a break waits: the file must be whole first.
enum Stage : uint8_t { Idle, Writing, InPlace, Replacing };

struct Save {
  Stage stage;
  bool failed;  // a write went wrong
  bool older;   // a file of the name exists and is to be replaced
  uint16_t handle;
  uint32_t written;  // bytes written so far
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

bool There(const char* name) {
  uint16_t attributes;
  return dos::GetAttributes(name, attributes) == 0;
}

bool Gone(const char* name) {
  uint16_t attributes;
  return dos::GetAttributes(name, attributes) == dos::FileNotFound;
}

// Renames `from` to `to` and says whether the file moved, from both names
// rather than from the rename's status.
bool Renamed(const char* from, const char* to) {
  dos::RenameFile(from, to);
  return There(to) && Gone(from);
}

// The new file is closed under its temporary name: it takes the name.
bool PutInPlace() {
  if (!save.older) return Renamed(save.temporary, save.name);

  // 5Ah makes a file under a name that no file has; the older file can take
  // that name only once it is free again.
  uint16_t placeholder;
  if (dos::CreateUniqueFile(save.moved, placeholder) != 0) return false;
  bool closed = dos::CloseFile(placeholder) == 0;
  if (dos::DeleteFile(save.moved) != 0 || !closed) return false;
  if (Renamed(save.name, save.moved) && Renamed(save.temporary, save.name)) {
    // The new file is in place: should this fail, the older one stays
    // behind under the made-up name, and the save still succeeded.
    dos::DeleteFile(save.moved);
    return true;
  }
  if (!There(save.name)) Renamed(save.moved, save.name);  // the older file back
  return false;
}

// The drive of the name for function 36h: 0 for the current one.
uint8_t Drive() {
  char letter = (char)(save.name[0] | 0x20);
  return save.name[1] == ':' && letter >= 'a' && letter <= 'z' ? (uint8_t)(letter - 'a' + 1) : 0;
}

// Opens the older file for writing at byte 0 when the disk has no room for
// a second copy of the new one but the older one holds it whole.
bool OpenInPlace() {
  uint32_t size = dos::ExpectedSize(save.name), clusterBytes, end, start;
  uint16_t freeClusters, handle;
  if (size == 0 || dos::FreeSpace(Drive(), clusterBytes, freeClusters) != 0) return false;
  if (clusterBytes == 0 || (size - 1) / clusterBytes < freeClusters) return false;  // room
  if (dos::OpenFile(save.name, handle) != 0) return false;
  if (dos::SeekFile(handle, dos::FromEnd, 0, end) == 0 && end >= size &&
      dos::SeekFile(handle, dos::FromStart, 0, start) == 0 && start == 0) {
    save.handle = handle;
    return true;
  }
  dos::CloseFile(handle);
  return false;
}

}  // namespace

namespace dos {

bool AbandonFile() {
  if (save.stage >= InPlace) return false;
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

  // A temporary file left by a run that a power cut ended goes first, so
  // that its room counts as free.
  dos::DeleteFile(save.temporary);
  save.failed = false;
  save.written = 0;
  if (save.older && OpenInPlace()) {
    save.stage = InPlace;
    return (int16_t)save.handle;
  }
  uint16_t handle;
  if (dos::CreateFile(save.temporary, handle) != 0) return -1;
  save.handle = handle;
  save.stage = Writing;
  return (int16_t)handle;
}

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  Checkpoint();  // a break noted during the save ends the run here
  bool open = save.stage == Writing || save.stage == InPlace;
  if (!open || (uint16_t)handle != save.handle || save.failed) return false;
  if (length == 0) return true;  // a write of 0 bytes would cut the file short
  uint16_t written = 0;
  if (dos::WriteFile(save.handle, data, length, written) != 0 || written != length) {
    save.failed = true;  // the writes that follow are not tried
  }
  save.written += length;
  return !save.failed;
}

bool FileClose(int16_t handle) {
  bool inPlace = save.stage == InPlace;
  if ((save.stage != Writing && !inPlace) || (uint16_t)handle != save.handle) return false;
  save.stage = Replacing;
  bool ok = !save.failed;
  if (inPlace && ok) {
    // Cut to size: a write of 0 bytes where the new file ends. After a
    // failed write the older file's size and its rest stay (docs/dos.md).
    uint32_t at;
    uint16_t none;
    ok = dos::SeekFile(save.handle, dos::FromStart, save.written, at) == 0 && at == save.written &&
         dos::WriteFile(save.handle, &none, 0, none) == 0;
  }
  // What was written in place goes to the disk even after a failure.
  if ((ok || inPlace) && dos::DosVersion() >= VersionCommit) {
    ok = dos::CommitFile(save.handle) == 0 && ok;
  }
  ok = dos::CloseFile(save.handle) == 0 && ok;
  if (!inPlace) {
    bool whole = ok;
    ok = ok && PutInPlace();
    // A whole new picture is deleted only while the older one stands under
    // the name: else it may be the only picture left.
    if (!ok && (!whole || (save.older && There(save.name)))) dos::DeleteFile(save.temporary);
  }
  save.stage = Idle;
  return ok;
}

}  // namespace platform
