// The host's file service, as far as the rest of the host platform sees it.
//
// A file is saved in one of three ways, chosen when it is created (the
// details, and what each failure leaves, are in docs/faults.md):
//  - replaced: written under a temporary name (".glinto-" and six random
//    characters) in its own folder, synced, closed, renamed over its name,
//    and the folder synced. An older file's owner, group and permission
//    bits go to the new one. The temporary name is removed however the run
//    ends, so a failed or interrupted save never destroys an older file or
//    leaves a short one behind;
//  - linked: in an append-only folder, where no temporary name could be
//    removed again, a new file is written unnamed and linked under its name
//    once it is synced;
//  - in place: an older file with other hard links, one in a folder the
//    user may not write (or may not rename in) and one in an append-only
//    folder are written over: the whole content is collected in memory
//    first, then written from byte 0 into the same inode, cut to size and
//    synced, with the signals that end the program held meanwhile.
//
// An existing file whose mode grants no write permission (the counterpart
// of DOS's read-only attribute; for root too) or that the user may not
// write, a folder, and anything else that is not a regular file (a device,
// a FIFO, a socket) is never replaced or written: the file cannot be
// created. A symbolic link owned by the user is followed to a regular file,
// or to no file in a folder that exists, and its target is saved in its own
// folder by the rules above; any other link is replaced by the new file,
// and what it points at stays.
#ifndef GLINTO_PLATFORM_HOST_FILES_H
#define GLINTO_PLATFORM_HOST_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Writes `size` bytes as the whole new content of `path`, in the way above;
// on failure `error` says why.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

// The program's files, as the platform's FileCreate, FileWrite and
// FileClose have them: a handle or -1; whether all bytes went out; whether
// the file now holds what was written. Writing and closing are checkpoints
// of the events (events.h): a run that ends there must not keep the file.
int16_t CreateFile(const char* name);
bool WriteFile(int16_t handle, const void* data, uint16_t length);
bool CloseFile(int16_t handle);

// The program's file `name` ("GLINTO.BMP") stands for `path` (the command
// line's -o): created, written and closed there, by every rule above.
void MapFile(const char* name, const std::string& path);
// Why the last save of the mapped file failed (its create or its close),
// or "" when none has.
std::string MappedFileFailure();

}  // namespace host

#endif
