"""One boot of the ROM test image in QEMU: the program's frames from port
E9h (QEMU's standard output) turned into its standard output and error, its
files and its exit code; at each read of standard input the screen is taken
through QEMU's monitor (QMP, screendump) and a byte goes to COM1. Each stage
of the run (to the first read, between two reads, to the end) has a time
limit: a run that goes past one is ended, with the screen saved.
"""
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

QEMU = "qemu-system-i386"


class Run:
    def __init__(self):
        self.stdout = b""
        self.stderr = b""
        self.exit_code = None
        self.files = {}    # name -> bytes, as the program left them
        self.screens = []  # a PPM path for each read of standard input
        self.problem = None  # why the run did not end well, or None
        self.seconds = 0.0


class Files:
    """The program's files, rebuilt from the frames."""

    def __init__(self):
        self.files = {}
        self.open = {}  # handle -> [name, position]

    def frame(self, kind, arg, data):
        if kind in "CP":
            name = data.decode("ascii")
            if kind == "C":
                self.files[name] = bytearray()
            self.open[arg] = [name, 0]
        elif kind == "W":
            name, pos = self.open[arg]
            f = self.files[name]
            if not data:
                del f[pos:]
            else:
                f[len(f):pos] = bytes(max(0, pos - len(f)))
                f[pos:pos + len(data)] = data
            self.open[arg][1] = pos + len(data)
        elif kind == "S":
            self.open[arg][1] = struct.unpack("<I", data)[0]
        elif kind == "L":
            del self.open[arg]
        elif kind == "D":
            del self.files[data.decode("ascii")]
        elif kind == "R":
            old, new = data.decode("ascii").split("\0")
            self.files[new] = self.files.pop(old)


def _listener(folder, name):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(os.path.join(folder, name))
    s.listen(1)
    return s


def _accept(listener, deadline):
    listener.settimeout(max(0.1, deadline - time.monotonic()))
    conn, _ = listener.accept()
    conn.settimeout(None)
    return conn


class Monitor:
    """QEMU's machine protocol on a connected socket."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""
        self._reply()  # the greeting
        self.command("qmp_capabilities")

    def _reply(self):
        while True:
            while b"\n" not in self.buffer:
                chunk = self.conn.recv(65536)
                if not chunk:
                    raise RuntimeError("the monitor closed")
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\n", 1)
            message = json.loads(line)
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.conn.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        reply = self._reply()
        if "error" in reply:
            raise RuntimeError(f"{name}: {reply['error']}")
        return reply.get("return")


def run(card, image, folder, limits):
    """Boots `image` on `card` (cards.Card); screens and a failed run's last
    screen go to `folder`. limits: seconds for the stages (first: to the
    first read of standard input or the end; wait: from a read to the next
    or the end; whole: the whole run) and the most reads of standard input
    (each takes the screen)."""
    result = Run()
    os.makedirs(folder, exist_ok=True)
    files = Files()
    sockets = tempfile.mkdtemp(prefix="rom-")
    process = None
    monitor = serial = serial_listener = monitor_listener = None
    started = time.monotonic()
    try:
        # A copy of its own: QEMU locks the disk image it writes to.
        shutil.copyfile(image, os.path.join(folder, "disk.img"))
        image = os.path.join(folder, "disk.img")
        serial_listener = _listener(sockets, "s")
        monitor_listener = _listener(sockets, "m")
        command = [QEMU, "-nodefaults", "-no-reboot", "-display", "none", "-machine", "pc",
                   "-accel", "tcg", "-m", "32", *card.qemu_device(),
                   "-drive", f"file={image},format=raw,if=ide,index=0,media=disk", "-boot", "c",
                   "-debugcon", "stdio",
                   "-device", "isa-debug-exit,iobase=0x501,iosize=2",
                   "-chardev", f"socket,id=serial,path={sockets}/s", "-serial", "chardev:serial",
                   "-chardev", f"socket,id=monitor,path={sockets}/m",
                   "-mon", "chardev=monitor,mode=control"]
        errors = open(os.path.join(folder, "qemu-stderr.txt"), "wb")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=errors)
        errors.close()
        deadline = time.monotonic() + 30
        serial = _accept(serial_listener, deadline)
        monitor = Monitor(_accept(monitor_listener, deadline))
        serial_listener.close()
        monitor_listener.close()
        shutil.rmtree(sockets)
        sockets = None

        stream = b""
        end_by = time.monotonic() + limits["whole"]
        deadline = min(time.monotonic() + limits["first"], end_by)
        out = process.stdout.fileno()
        ended = False
        while not ended:
            left = deadline - time.monotonic()
            if left <= 0:
                result.problem = "timed out after %s reads of standard input" % len(result.screens)
                break
            if not select.select([out], [], [], left)[0]:
                continue
            chunk = os.read(out, 1 << 20)
            if not chunk:
                result.problem = result.problem or "the machine ended without an exit frame"
                break
            stream += chunk
            while len(stream) >= 4:
                kind, arg, length = chr(stream[0]), stream[1], struct.unpack("<H", stream[2:4])[0]
                if len(stream) < 4 + length:
                    break
                data, stream = stream[4:4 + length], stream[4 + length:]
                if kind == "O":
                    result.stdout += data
                elif kind == "E":
                    result.stderr += data
                elif kind in "CPWSLDR":
                    try:
                        files.frame(kind, arg, data)
                    except (KeyError, ValueError, UnicodeDecodeError):
                        result.problem = f"a file call that no program of ours makes ({kind!r})"
                        ended = True
                elif kind == "B":
                    pass
                elif kind == "K":
                    path = os.path.join(folder, f"wait-{len(result.screens) + 1}.ppm")
                    monitor.command("screendump", filename=path)
                    result.screens.append(path)
                    serial.sendall(b"\n")
                    if len(result.screens) > limits["reads"]:
                        result.problem = f"more than {limits['reads']} reads of standard input"
                        ended = True
                    deadline = min(time.monotonic() + limits["wait"], end_by)
                elif kind == "X":
                    result.exit_code = arg
                    ended = True
                elif kind == "U":
                    result.problem = "a DOS call the harness does not give: AX=%04Xh" % \
                        struct.unpack("<H", data)[0]
                    ended = True
                elif kind == "F":
                    ip, cs = struct.unpack("<HH", data)
                    result.problem = ("the disk could not be read" if arg == 0xFF else
                                      "CPU fault %d at %04X:%04X" % (arg, cs, ip))
                    ended = True
                else:
                    result.problem = f"a frame of unknown type {kind!r}"
                    ended = True
                if ended:
                    break
        if result.problem is not None and process.poll() is None:
            path = os.path.join(folder, "last-screen.ppm")
            try:
                monitor.command("screendump", filename=path)
                result.problem += f" (the screen: {path})"
            except (RuntimeError, OSError):
                pass
    except (OSError, RuntimeError) as e:
        result.problem = f"{e}; QEMU's messages: {os.path.join(folder, 'qemu-stderr.txt')}"
    finally:
        if process is not None:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
        for s in (serial, monitor.conn if monitor else None, serial_listener, monitor_listener):
            if s is not None:
                s.close()
        if sockets is not None:
            shutil.rmtree(sockets, ignore_errors=True)
    result.files = {name: bytes(data) for name, data in files.files.items()}
    result.seconds = time.monotonic() - started
    return result
