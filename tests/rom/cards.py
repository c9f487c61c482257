"""The cards of the ROM tests, in one table: each a VGA BIOS ROM image from
Debian on an emulated card, and what GLINTO.COM gives there: the whole
picture, or the one message line it ends with.
"""
SEABIOS = "/usr/share/seabios"
VGABIOS = "/usr/share/vgabios"

class Card:
    def __init__(self, name, emulator, device, rom, outcome):
        self.name = name
        self.emulator = emulator
        self.device = device  # QEMU's -device
        self.rom = rom
        # "picture": the whole run; else the one message line it ends with.
        self.outcome = outcome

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
    Card("vgabios", "qemu", "VGA", f"{VGABIOS}/vgabios.bin", PICTURE),
    Card("vgabios-vmware", "qemu", "vmware-svga", f"{VGABIOS}/vgabios.vmware.bin", PICTURE),
    Card("vgabios-qxl", "qemu", "qxl-vga", f"{VGABIOS}/vgabios.qxl.bin", PICTURE),
]
