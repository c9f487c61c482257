// The DOS file calls of file_calls.h through interrupt 21h.
#include "platform/dos/file_calls.h"

#include "platform/dos/dos_calls.h"

extern "C" uint16_t glinto_dos_version;  // AL, AH of function 30h (start.S)

namespace {

uint32_t Address(const void* p) { return (uint32_t)(uintptr_t)p; }

// 0 after a call that succeeded, else its error code from AX (made
// non-zero, should a DOS give 0).
uint16_t Error(const dos::Registers& r) {
  if ((r.flags & dos::Carry) == 0) return 0;
  uint16_t code = (uint16_t)r.eax;
  return code != 0 ? code : 0xFFFF;
}

// Function AX of DOS with BX, CX and DX (DX usually an address in DS); `r`
// gets the registers after the call.
uint16_t Call(uint16_t ax, uint32_t bx, uint32_t cx, uint32_t dx, dos::Registers& r) {
  r = {};
  r.eax = ax;
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  glinto_int21(&r);
  return Error(r);
}

uint16_t Call(uint16_t ax, uint32_t bx, uint32_t cx, uint32_t dx) {
  dos::Registers r;
  return Call(ax, bx, cx, dx, r);
}

}  // namespace

namespace dos {

uint16_t DosVersion() { return (uint16_t)((glinto_dos_version << 8) | (glinto_dos_version >> 8)); }

uint16_t GetAttributes(const char* name, uint16_t& attributes) {
  Registers r;
  uint16_t error = Call(0x4300, 0, 0, Address(name), r);
  attributes = (uint16_t)r.ecx;
  return error;
}

uint16_t CreateFile(const char* name, uint16_t& handle) {
  Registers r;
  uint16_t error = Call(0x3C00, 0, 0, Address(name), r);
  handle = (uint16_t)r.eax;
  return error;
}

uint16_t CreateUniqueFile(char* path, uint16_t& handle) {
  Registers r;
  uint16_t error = Call(0x5A00, 0, 0, Address(path), r);
  handle = (uint16_t)r.eax;
  return error;
}

uint16_t WriteFile(uint16_t handle, const void* data, uint16_t length, uint16_t& written) {
  Registers r;
  uint16_t error = Call(0x4000, handle, length, Address(data), r);
  written = (uint16_t)r.eax;
  return error;
}

uint16_t CommitFile(uint16_t handle) { return Call(0x6800, handle, 0, 0); }

uint16_t CloseFile(uint16_t handle) { return Call(0x3E00, handle, 0, 0); }

uint16_t DeleteFile(const char* name) { return Call(0x4100, 0, 0, Address(name)); }

uint16_t RenameFile(const char* from, const char* to) {
  // DS:DX the old name, ES:DI the new one; ES = DS.
  Registers r = {};
  r.eax = 0x5600;
  r.edx = Address(from);
  r.edi = Address(to);
  glinto_int21(&r);
  return Error(r);
}

uint16_t FreeSpace(uint8_t drive, uint32_t& clusterBytes, uint16_t& freeClusters) {
  // No carry here: AX = FFFFh for a drive that is not there.
  Registers r;
  Call(0x3600, 0, 0, drive, r);
  clusterBytes = (uint32_t)(uint16_t)r.eax * (uint16_t)r.ecx;
  freeClusters = (uint16_t)r.ebx;
  return (uint16_t)r.eax == 0xFFFF ? 15 : 0;  // 15: invalid drive
}

uint16_t OpenFile(const char* name, uint16_t& handle) {
  Registers r;
  uint16_t error = Call(0x3D01, 0, 0, Address(name), r);  // write only, compatibility mode
  handle = (uint16_t)r.eax;
  return error;
}

uint16_t SeekFile(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  Registers r;
  uint16_t error = Call((uint16_t)(0x4200 | origin), handle, offset >> 16, offset & 0xFFFF, r);
  position = ((r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF);
  return error;
}

uint32_t ExpectedSize(const char* name) {
  // A 54-byte header and 480 rows of 1,920 bytes.
  const uint32_t PictureBytes = 54 + 480UL * 1920;
  const char Picture[] = "GLINTO.BMP";
  const char* base = name;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  for (uint16_t i = 0;; ++i) {
    char c = base[i];
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c != Picture[i]) return 0;
    if (c == 0) return PictureBytes;
  }
}

}  // namespace dos
