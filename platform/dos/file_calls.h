// The DOS file calls that the DOS build's file service (files.cpp) is made
// of, one function per interrupt 21h function and no more logic than the
// call itself. GLINTO.COM gets them from file_calls.cpp; the host's unit
// test of the file service supplies a scripted set, so that every step of
// the replacement can be made to fail.
//
// Each call returns 0 when it succeeded, else the DOS error code (which is
// never 0). Names are ASCIZ paths. Freestanding: no host types here.
#ifndef GLINTO_PLATFORM_DOS_FILE_CALLS_H
#define GLINTO_PLATFORM_DOS_FILE_CALLS_H

#include <stdint.h>

namespace dos {

// DOS error codes that the file service tells apart.
const uint16_t FileNotFound = 2;

// Origins of function 42h.
const uint8_t FromStart = 0;
const uint8_t FromEnd = 2;

// Directory attributes of function 43h.
const uint16_t ReadOnly = 0x01;
const uint16_t Hidden = 0x02;
const uint16_t System = 0x04;
const uint16_t Volume = 0x08;
const uint16_t Directory = 0x10;

// The DOS version as major * 256 + minor (3.30 is 031Eh), as function 30h
// gave it at start.
uint16_t DosVersion();

// 4300h (DOS 2.0): the attributes of `name`.
uint16_t GetAttributes(const char* name, uint16_t& attributes);
// 3Ch (DOS 2.0): creates `name` with no attributes, or empties it.
uint16_t CreateFile(const char* name, uint16_t& handle);
// 5Ah (DOS 3.0): creates a file that did not exist, with no attributes, in
// the folder `path` names (ending in '\'); DOS appends the new file's name
// to `path`, which must have 13 more bytes of room.
uint16_t CreateUniqueFile(char* path, uint16_t& handle);
// 40h (DOS 2.0): `written` gets the number of bytes written, which is less
// than `length` on a full disk.
uint16_t WriteFile(uint16_t handle, const void* data, uint16_t length, uint16_t& written);
// 68h (DOS 3.3): everything written to the file goes to the disk.
uint16_t CommitFile(uint16_t handle);
// 3Eh (DOS 2.0).
uint16_t CloseFile(uint16_t handle);
// 41h (DOS 2.0).
uint16_t DeleteFile(const char* name);
// 56h (DOS 2.0): fails when `to` exists. Its status alone is not to be
// trusted: DOSBox-X reports success for a rename that loses the file on a
// root folder with one free entry.
uint16_t RenameFile(const char* from, const char* to);
// 36h (DOS 2.0): the free space of `drive` (0 the current one, 1 A:, ...)
// as the bytes of one cluster and the number of free clusters.
uint16_t FreeSpace(uint8_t drive, uint32_t& clusterBytes, uint16_t& freeClusters);
// 3Dh (DOS 2.0): opens `name` for writing, at byte 0, without emptying it.
uint16_t OpenFile(const char* name, uint16_t& handle);
// 42h (DOS 2.0): moves the file position to `offset` from `origin`;
// `position` gets the new one.
uint16_t SeekFile(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);

// Not a DOS call: the size that the file `name` has once the program has
// written it, where that is known before the first byte (the picture,
// GLINTO.BMP, in any folder), else 0.
uint32_t ExpectedSize(const char* name);

}  // namespace dos

#endif
