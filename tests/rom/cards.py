"""The cards of the ROM tests, in one table: each a VGA BIOS ROM image from
Debian on an emulated card.

expected: what GLINTO.COM does on the card today, for the checks that cannot
pass yet: check name -> why. Those checks are marked to fail (strictly: a
check that passes then fails the step, and its entry goes).
"""
SEABIOS = "/usr/share/seabios"
VGABIOS = "/usr/share/vgabios"

# Why a check fails today.
CRASH = ("the window routine of the LGPL VGABIOS images for the Bochs display interface takes "
         "one word too many from the stack: the program is lost at its first bank switch, "
         "until it takes the 4F05h way (issue 21, item 1)")
OEM = ("the OEM string of the LGPL VGABIOS is 68 characters and a recording keeps 64: the host "
       "prints a shorter first line, until the whole string is recorded (issue 21, item 2)")

# What fails where the program is lost: every check after the prompt.
# Their OEM string is 68 characters long, too.
LOST = {check: CRASH for check in ("exit code", "GLINTO.BMP", "screens")}
LOST["report"] = OEM


class Card:
    def __init__(self, name, emulator, device, rom, outcome, expected=None):
        self.name = name
        self.emulator = emulator
        self.device = device  # QEMU's -device
        self.rom = rom
        # "picture": the whole run; else the one message line it ends with.
        self.outcome = outcome
        self.expected = expected or {}

    def qemu_device(self):
        return ["-device", f"{self.device},romfile={self.rom}"]


PICTURE = "picture"
CARDS = [
    Card("seavgabios-std", "qemu", "VGA", f"{SEABIOS}/vgabios-stdvga.bin", PICTURE),
    Card("seavgabios-cirrus", "qemu", "cirrus-vga", f"{SEABIOS}/vgabios-cirrus.bin", PICTURE),
    Card("seavgabios-vmware", "qemu", "vmware-svga", f"{SEABIOS}/vgabios-vmware.bin", PICTURE),
    Card("seavgabios-qxl", "qemu", "qxl-vga", f"{SEABIOS}/vgabios-qxl.bin", PICTURE),
    Card("seavgabios-virtio", "qemu", "virtio-vga", f"{SEABIOS}/vgabios-virtio.bin", PICTURE),
    # The ROM knows the Radeon 7000 (rv100) alone: on the Rage 128 Pro, the
    # card's default model, it offers no VBE.
    Card("seavgabios-ati", "qemu", "ati-vga,model=rv100", f"{SEABIOS}/vgabios-ati.bin",
         "Bad window granularity for mode 112h"),
    Card("seavgabios-ati-rage128p", "qemu", "ati-vga,model=rage128p",
         f"{SEABIOS}/vgabios-ati.bin", "Not a VESA card"),
    Card("seavgabios-bochs-display", "qemu", "bochs-display",
         f"{SEABIOS}/vgabios-bochs-display.bin", "Unsupported mode 112h"),
    Card("vgabios-cirrus", "qemu", "cirrus-vga", f"{VGABIOS}/vgabios.cirrus.bin", PICTURE),
    Card("vgabios", "qemu", "VGA", f"{VGABIOS}/vgabios.bin", PICTURE, LOST),
    Card("vgabios-vmware", "qemu", "vmware-svga", f"{VGABIOS}/vgabios.vmware.bin", PICTURE, LOST),
    Card("vgabios-qxl", "qemu", "qxl-vga", f"{VGABIOS}/vgabios.qxl.bin", PICTURE, LOST),
]
