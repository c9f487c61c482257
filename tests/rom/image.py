"""The build rule of the ROM test image: the boot sector (boot.S) and the
resident part (resident.S, resident.cpp), assembled and compiled with the
compiler of the DOS programs; and the disk image of one program: the boot
sector with the sector counts written in, the resident part, the program.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SECTOR = 512
# The resident part's C++ flags: freestanding 16-bit code, as the DOS
# programs are built (cmake/dos.cmake).
CXX_FLAGS = ["-m16", "-march=i386", "-Os", "-std=c++20", "-ffreestanding", "-fno-exceptions",
             "-fno-rtti", "-fno-pic", "-fno-asynchronous-unwind-tables", "-fno-stack-protector",
             "-fcf-protection=none", "-mno-sse", "-mno-mmx", "-Wall", "-Wextra", "-Werror"]
LD = ["ld", "-m", "elf_i386", "-nostdlib", "-z", "noexecstack", "--no-warn-rwx-segments"]


def _run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL)


def build(folder):
    """Builds boot.bin and resident.bin in `folder`; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    o = lambda name: os.path.join(folder, name)
    src = lambda name: os.path.join(HERE, name)
    _run("g++", "-m16", "-c", src("boot.S"), "-o", o("boot.o"))
    _run(*LD, "-Ttext", "0x7C00", "-e", "_start", "--oformat", "binary", "-o", o("boot.bin"),
         o("boot.o"))
    _run("g++", "-m16", "-c", src("resident.S"), "-o", o("resident_start.o"))
    _run("g++", *CXX_FLAGS, "-c", src("resident.cpp"), "-o", o("resident.o"))
    _run(*LD, "-T", src("resident.ld"), "-o", o("resident.elf"), o("resident_start.o"),
         o("resident.o"))
    _run("objcopy", "-O", "binary", o("resident.elf"), o("resident.bin"))
    boot = open(o("boot.bin"), "rb").read()
    if len(boot) != SECTOR or boot[-2:] != b"\x55\xaa":
        raise RuntimeError(f"boot.bin: {len(boot)} bytes, not one boot sector")
    return o("boot.bin"), o("resident.bin")


def _padded(data):
    return data + bytes(-len(data) % SECTOR)


def disk_image(boot_bin, resident_bin, program, out):
    """Writes the disk image that boots `program` (a .COM) to `out`."""
    boot = bytearray(open(boot_bin, "rb").read())
    resident = _padded(open(resident_bin, "rb").read())
    com = open(program, "rb").read()
    if len(com) > 0x10000 - 0x100:
        raise RuntimeError(f"{program}: too large for a .COM")
    com = _padded(com)
    boot[0x1FA:0x1FE] = (len(resident) // SECTOR).to_bytes(2, "little") + \
        (len(com) // SECTOR).to_bytes(2, "little")
    with open(out, "wb") as f:
        f.write(boot + resident + com)
