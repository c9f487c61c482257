// The resident part of the ROM test image: a test harness that runs one DOS
// program on a real ROM BIOS. It is not a DOS: it gives the program its PSP
// and exactly the INT 21h calls that GLINTO.COM and VBEREC.COM make, keeps a
// small table of file names (the save looks files up, renames and deletes),
// and sends what the program writes, and its exit code, as frames to the
// debug console port E9h, where the test (tests/rom) rebuilds the files.
//
// A frame: its type, one byte of argument (a handle, a vector, the exit
// code), the length of the data (a little-endian word) and the data.
//   B  the harness started: the top of memory (segment word)
//   O, E  bytes written to standard output, to standard error
//   C, P  handle created or opened (truncated or not): the file name
//   W  bytes written by a handle at its position; none: the file cut there
//   S  handle moved: the new position (4 bytes)
//   L  handle closed
//   D  file deleted: its name;  R  renamed: the old name, a zero, the new
//   K  a read of standard input: the harness waits for a byte on COM1
//   X  the program ended: its exit code
//   U  a call the harness does not give: AX (2 bytes); the machine ends
//   F  a CPU fault (divide error, invalid opcode): IP and CS; the end
// Errors come back as DOS's, with the carry flag set.
#include <stdint.h>

// The caller's registers, as int21_entry (resident.S) saves and restores
// them; flags: its FLAGS, whose carry is the call's result.
struct Registers {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint16_t ds, es, flags;
};
extern "C" Registers regs;
Registers regs;

extern "C" void int21_entry();
extern "C" void fault0();
extern "C" void fault6();
extern "C" void out_far(uint32_t segment, uint32_t offset, uint32_t length);

namespace {

const uint16_t ProgramSegment = 0x1000;
const uint16_t DebugPort = 0xE9, ExitPort = 0x501, Com1 = 0x3F8;
const uint16_t FileNotFound = 2, PathNotFound = 3, TooManyOpen = 4, AccessDenied = 5, BadHandle = 6,
               FirstHandle = 5;
const uint16_t NameRoom = 13;  // 8.3 and the zero

void Out(uint16_t port, uint8_t value) {
  __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
uint8_t In(uint16_t port) {
  uint8_t value;
  __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

uint8_t FarByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %b0"
                   : "=q"(value)
                   : "r"(segment), "r"((uint32_t)offset));
  return value;
}
void SetFarByte(uint16_t segment, uint16_t offset, uint8_t value) {
  __asm__ volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
                   :
                   : "r"(segment), "r"((uint32_t)offset), "q"(value)
                   : "memory");
}
uint16_t FarWord(uint16_t segment, uint16_t offset) {
  return (uint16_t)(FarByte(segment, offset) | FarByte(segment, (uint16_t)(offset + 1)) << 8);
}
void SetFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
  SetFarByte(segment, offset, (uint8_t)value);
  SetFarByte(segment, (uint16_t)(offset + 1), (uint8_t)(value >> 8));
}

void Header(char type, uint8_t argument, uint16_t length) {
  Out(DebugPort, (uint8_t)type);
  Out(DebugPort, argument);
  Out(DebugPort, (uint8_t)length);
  Out(DebugPort, (uint8_t)(length >> 8));
}
void Frame(char type, uint8_t argument, const void* data, uint16_t length) {
  Header(type, argument, length);
  for (uint16_t i = 0; i < length; ++i) Out(DebugPort, ((const uint8_t*)data)[i]);
}

[[noreturn]] void End() {
  Out(ExitPort, 0);
  for (;;) __asm__ volatile("cli\n\thlt");
}

uint16_t Low(uint32_t r) { return (uint16_t)r; }
void SetLow(uint32_t& r, uint16_t value) { r = (r & 0xFFFF0000u) | value; }
void Ok() { regs.flags &= (uint16_t)~1u; }
void Error(uint16_t code) {
  SetLow(regs.eax, code);
  regs.flags |= 1;
}

// The file table: names and sizes; the data goes to the frames.
struct File {
  bool used;
  char name[NameRoom];
  uint32_t size;
};
File files[8];
struct Handle {
  File* file;
  uint32_t position;
};
Handle handles[4];
uint16_t uniqueCount = 0;

// A name of the program (DS:offset) as the table holds it: upper case, with
// no drive and no ".\"; false for a folder or a name too long.
bool Normalised(uint16_t offset, char* name) {
  uint16_t segment = regs.ds;
  if (FarByte(segment, (uint16_t)(offset + 1)) == ':') offset = (uint16_t)(offset + 2);
  if (FarByte(segment, offset) == '.' && FarByte(segment, (uint16_t)(offset + 1)) == '\\')
    offset = (uint16_t)(offset + 2);
  for (uint16_t i = 0;; ++i) {
    char c = (char)FarByte(segment, (uint16_t)(offset + i));
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c == '\\' || c == '/' || c == ':' || (i == NameRoom - 1 && c != 0)) return false;
    name[i] = c;
    if (c == 0) return i > 0;
  }
}

uint16_t Length(const char* s) {
  uint16_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}
bool Same(const char* a, const char* b) {
  for (uint16_t i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}
void Copy(char* to, const char* from) {
  for (uint16_t i = 0; (to[i] = from[i]) != 0; ++i) {
  }
}

File* Find(const char* name) {
  for (File& f : files) {
    if (f.used && Same(f.name, name)) return &f;
  }
  return nullptr;
}

Handle* HandleOf(uint16_t number) {
  uint16_t i = (uint16_t)(number - FirstHandle);
  return number >= FirstHandle && i < 4 && handles[i].file != nullptr ? &handles[i] : nullptr;
}

// A handle on `file` at position 0, its number in AX and a frame of `type`.
void Open(File* file, char type) {
  for (uint16_t i = 0; i < 4; ++i) {
    if (handles[i].file == nullptr) {
      handles[i] = {file, 0};
      Frame(type, (uint8_t)(FirstHandle + i), file->name, Length(file->name));
      SetLow(regs.eax, (uint16_t)(FirstHandle + i));
      Ok();
      return;
    }
  }
  Error(TooManyOpen);
}

// 3Ch and 5Ah: a file of the name, empty, a handle on it.
void Create(const char* name) {
  File* file = Find(name);
  if (file == nullptr) {
    for (File& f : files) {
      if (!f.used) {
        file = &f;
        break;
      }
    }
    if (file == nullptr) return Error(TooManyOpen);
    file->used = true;
    Copy(file->name, name);
  }
  file->size = 0;
  Open(file, 'C');
}

void CreateUnique() {
  // DS:DX is a folder ending in "\"; the made-up name goes after it.
  uint16_t end = Low(regs.edx);
  while (FarByte(regs.ds, end) != 0) ++end;
  char name[NameRoom] = "ROMTMP00";
  do {
    ++uniqueCount;
    name[6] = (char)('0' + uniqueCount / 10 % 10);
    name[7] = (char)('0' + uniqueCount % 10);
  } while (Find(name) != nullptr);
  for (uint16_t i = 0; i <= Length(name); ++i)
    SetFarByte(regs.ds, (uint16_t)(end + i), (uint8_t)name[i]);
  Create(name);
}

void Write() {
  uint16_t number = Low(regs.ebx), length = Low(regs.ecx);
  if (number == 1 || number == 2) {
    Header(number == 1 ? 'O' : 'E', (uint8_t)number, length);
    out_far(regs.ds, Low(regs.edx), length);
  } else {
    Handle* h = HandleOf(number);
    if (h == nullptr) return Error(BadHandle);
    Header('W', (uint8_t)number, length);
    out_far(regs.ds, Low(regs.edx), length);
    h->position += length;
    if (length == 0 || h->position > h->file->size) h->file->size = h->position;
  }
  SetLow(regs.eax, length);
  Ok();
}

void ReadInput() {
  if (Low(regs.ebx) != 0) return Error(AccessDenied);
  Header('K', 0, 0);
  while ((In(Com1 + 5) & 1) == 0) __asm__ volatile("pause");
  SetFarByte(regs.ds, Low(regs.edx), In(Com1));
  SetLow(regs.eax, 1);
  Ok();
}

void Seek() {
  Handle* h = HandleOf(Low(regs.ebx));
  uint8_t origin = (uint8_t)regs.eax;
  if (h == nullptr) return Error(BadHandle);
  if (origin > 2) return Error(1);
  uint32_t offset = (uint32_t)Low(regs.ecx) << 16 | Low(regs.edx);
  uint32_t base = origin == 0 ? 0 : origin == 1 ? h->position : h->file->size;
  h->position = base + offset;
  Frame('S', (uint8_t)Low(regs.ebx), &h->position, 4);
  SetLow(regs.eax, (uint16_t)h->position);
  SetLow(regs.edx, (uint16_t)(h->position >> 16));
  Ok();
}

[[noreturn]] void Unknown() {
  uint16_t ax = Low(regs.eax);
  Frame('U', 0, &ax, 2);
  End();
}

}  // namespace

extern "C" void dos_call() {
  uint8_t ah = (uint8_t)(regs.eax >> 8), al = (uint8_t)regs.eax;
  char name[NameRoom], other[NameRoom];
  File* file;
  Handle* h;
  switch (ah) {
    case 0x30:  // DOS 5.0
      SetLow(regs.eax, 0x0005);
      SetLow(regs.ebx, 0);
      SetLow(regs.ecx, 0);
      return Ok();
    case 0x35:
      SetLow(regs.ebx, FarWord(0, (uint16_t)(al * 4)));
      regs.es = FarWord(0, (uint16_t)(al * 4 + 2));
      return Ok();
    case 0x25:
      __asm__ volatile("cli");
      SetFarWord(0, (uint16_t)(al * 4), Low(regs.edx));
      SetFarWord(0, (uint16_t)(al * 4 + 2), regs.ds);
      __asm__ volatile("sti");
      return Ok();
    case 0x0C:
      if (al != 0) Unknown();
      return Ok();
    case 0x3F:
      return ReadInput();
    case 0x40:
      return Write();
    case 0x4C:
      Header('X', al, 0);
      End();
    case 0x36:  // plenty of room: 64 sectors of 512 bytes a cluster
      if ((uint8_t)regs.edx != 0 && (uint8_t)regs.edx != 3) {
        SetLow(regs.eax, 0xFFFF);
        return;
      }
      SetLow(regs.eax, 64);
      SetLow(regs.ebx, 0xFFFF);
      SetLow(regs.ecx, 512);
      SetLow(regs.edx, 0xFFFF);
      return;
    case 0x43:
      if (al != 0) Unknown();
      if (!Normalised(Low(regs.edx), name)) return Error(PathNotFound);
      if (Find(name) == nullptr) return Error(FileNotFound);
      SetLow(regs.ecx, 0x20);  // archive
      return Ok();
    case 0x3C:
      if (!Normalised(Low(regs.edx), name)) return Error(PathNotFound);
      return Create(name);
    case 0x5A:
      return CreateUnique();
    case 0x3D:
      if (!Normalised(Low(regs.edx), name)) return Error(PathNotFound);
      if ((file = Find(name)) == nullptr) return Error(FileNotFound);
      return Open(file, 'P');
    case 0x3E:
      if ((h = HandleOf(Low(regs.ebx))) == nullptr) return Error(BadHandle);
      h->file = nullptr;
      Header('L', (uint8_t)Low(regs.ebx), 0);
      return Ok();
    case 0x68:
      if (HandleOf(Low(regs.ebx)) == nullptr) return Error(BadHandle);
      return Ok();
    case 0x42:
      return Seek();
    case 0x41:
      if (!Normalised(Low(regs.edx), name)) return Error(PathNotFound);
      if ((file = Find(name)) == nullptr) return Error(FileNotFound);
      for (Handle& open : handles) {
        if (open.file == file) return Error(AccessDenied);
      }
      file->used = false;
      Frame('D', 0, name, Length(name));
      return Ok();
    case 0x56: {
      if (!Normalised(Low(regs.edx), name)) return Error(PathNotFound);
      uint16_t ds = regs.ds;
      regs.ds = regs.es;
      bool good = Normalised(Low(regs.edi), other);
      regs.ds = ds;
      if (!good) return Error(PathNotFound);
      if ((file = Find(name)) == nullptr) return Error(FileNotFound);
      if (Find(other) != nullptr) return Error(AccessDenied);
      Copy(file->name, other);
      char both[2 * NameRoom];
      uint16_t n = Length(name);
      Copy(both, name);
      Copy(both + n + 1, other);
      Frame('R', 0, both, (uint16_t)(n + 1 + Length(other)));
      return Ok();
    }
    default:
      Unknown();
  }
}

// Vectors 21h, 20h (as an end with code 0 would come), 0 and 6; COM1 as 8
// bits without parity; the program's PSP; a frame 'B'.
extern "C" void resident_start() {
  uint16_t kb;
  __asm__ volatile("int $0x12" : "=a"(kb));
  uint16_t top = (uint16_t)(kb * 64);
  uint16_t cs;
  __asm__ volatile("movw %%cs, %0" : "=r"(cs));
  const struct {
    uint8_t vector;
    void (*entry)();
  } vectors[] = {{0x21, int21_entry}, {0x00, fault0}, {0x06, fault6}};
  __asm__ volatile("cli");
  for (const auto& v : vectors) {
    SetFarWord(0, (uint16_t)(v.vector * 4), (uint16_t)(uintptr_t)v.entry);
    SetFarWord(0, (uint16_t)(v.vector * 4 + 2), cs);
  }
  __asm__ volatile("sti");
  Out(Com1 + 3, 0x03);  // 8 bits, no parity, one stop bit; the divisor latch off
  Out(Com1 + 1, 0x00);  // no interrupts
  for (uint16_t i = 0; i < 0x100; ++i) SetFarByte(ProgramSegment, i, 0);
  SetFarWord(ProgramSegment, 0, 0x20CD);   // INT 20h
  SetFarWord(ProgramSegment, 2, top);      // the first segment past the program's memory
  SetFarByte(ProgramSegment, 0x81, 0x0D);  // an empty command line
  Frame('B', 0, &top, 2);
}
