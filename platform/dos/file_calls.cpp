// The DOS file calls of file_calls.h through interrupt 21h.
#include "platform/dos/file_calls.h"

#include "platform/dos/dos_calls.h"

extern "C" uint16_t glinto_dos_version;  // major * 256 + minor (start.S)

namespace {

// 0 after a call that succeeded, else its error code from AX (made
// non-zero, should a DOS give 0).
uint16_t Error(const dos::Registers& r) {
  if (!r.Carry()) return 0;
  return r.ax != 0 ? r.ax : 0xFFFF;
}

// A 32-bit number as the two words that DOS takes it in (CX:DX) and gives
// it in (DX:AX).
union Words {
  uint32_t value;
  struct {
    uint16_t low, high;
  };
};

}  // namespace

namespace dos {

uint16_t DosVersion() { return glinto_dos_version; }

uint16_t GetAttributes(const char* name, uint16_t& attributes) {
  Registers r = Call(Interrupt::Dos, 0x4300, 0, 0, Offset(name));
  attributes = r.cx;
  return Error(r);
}

uint16_t CreateFile(const char* name, uint16_t& handle) {
  Registers r = Call(Interrupt::Dos, 0x3C00, 0, 0, Offset(name));
  handle = r.ax;
  return Error(r);
}

uint16_t CreateUniqueFile(char* path, uint16_t& handle) {
  Registers r = Call(Interrupt::Dos, 0x5A00, 0, 0, Offset(path));
  handle = r.ax;
  return Error(r);
}

uint16_t WriteFile(uint16_t handle, const void* data, uint16_t length, uint16_t& written) {
  Registers r = Call(Interrupt::Dos, 0x4000, handle, length, Offset(data));
  written = r.ax;
  return Error(r);
}

uint16_t CommitFile(uint16_t handle) { return Error(Call(Interrupt::Dos, 0x6800, handle)); }

uint16_t CloseFile(uint16_t handle) { return Error(Call(Interrupt::Dos, 0x3E00, handle)); }

uint16_t DeleteFile(const char* name) {
  return Error(Call(Interrupt::Dos, 0x4100, 0, 0, Offset(name)));
}

uint16_t RenameFile(const char* from, const char* to) {
  // DS:DX the old name, ES:DI the new one; ES = DS.
  Registers r = {};
  r.ah = 0x56;
  r.dx = Offset(from);
  r.di = Offset(to);
  Call(Interrupt::Dos, r);
  return Error(r);
}

uint16_t FreeSpace(uint8_t drive, uint32_t& clusterBytes, uint16_t& freeClusters) {
  // No carry here: AX = FFFFh for a drive that is not there.
  Registers r = {};
  r.ah = 0x36;
  r.dl = drive;
  Call(Interrupt::Dos, r);
  clusterBytes = uint32_t{r.ax} * r.cx;  // sectors per cluster, bytes per sector
  freeClusters = r.bx;
  return r.ax == 0xFFFF ? 15 : 0;  // 15: invalid drive
}

uint16_t OpenFile(const char* name, uint16_t& handle) {
  // AL = 1: write only, compatibility mode.
  Registers r = Call(Interrupt::Dos, 0x3D01, 0, 0, Offset(name));
  handle = r.ax;
  return Error(r);
}

uint16_t SeekFile(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  Words to = {offset};
  Registers r = {};
  r.ah = 0x42;
  r.al = origin;
  r.bx = handle;
  r.cx = to.high;
  r.dx = to.low;
  Call(Interrupt::Dos, r);
  Words at;
  at.high = r.dx;
  at.low = r.ax;
  position = at.value;
  return Error(r);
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
