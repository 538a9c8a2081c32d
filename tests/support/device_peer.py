"""Scripted device peers for tests: a stand-in for a welder, a camera, a PLC or any other
device the controller talks to, on loopback TCP or on a socat pseudo-terminal pair.

A peer runs on a thread of its own. It cuts what arrives into frames (by a length prefix, a
terminator or, for Modbus RTU, a pause after which the CRC-16 is checked), compares each
request with the next step of its script and sends that step's canned reply. Switches make it
misbehave the way devices do: say nothing, send garbage, spoil the CRC, send half a frame or
drop the connection. Everything it received and every mismatch is kept for the test.

    peer = DevicePeer(TcpServer(), ModbusRtuFraming(),
                      [Step(expect=b"\\x01\\x03\\x00\\x00\\x00\\x01", reply=b"\\x01\\x03\\x02\\x00\\x07")])
    with peer:
        ... the client connects to peer.address() ...
    assert peer.errors == []

Only the standard library (and the socat program for PtyPair).
"""

import os
import random
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

SILENCE = "silence"  # no reply at all
GARBAGE = "garbage"  # random bytes instead of the reply
BAD_CRC = "bad_crc"  # the reply with its check value spoilt
HALF = "half"  # the first half of the encoded reply, then nothing
DISCONNECT = "disconnect"  # the connection closed instead of a reply
FAULTS = (SILENCE, GARBAGE, BAD_CRC, HALF, DISCONNECT)


def crc16_modbus(data):
    """CRC-16 of Modbus RTU (polynomial 0xA001 reflected, initial 0xFFFF)."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


# --- Framing: bytes on the wire <-> payloads ---------------------------------------------


class LengthPrefixFraming:
    """A big- or little-endian length of `size` bytes, then that many payload bytes."""

    def __init__(self, size=2, byteorder="big"):
        self.size = size
        self.byteorder = byteorder
        self._buf = b""

    def encode(self, payload):
        return len(payload).to_bytes(self.size, self.byteorder) + payload

    def spoil(self, frame):
        # No check value: the length then claims one byte more than follows.
        n = int.from_bytes(frame[: self.size], self.byteorder) + 1
        return n.to_bytes(self.size, self.byteorder) + frame[self.size :]

    def feed(self, data, idle=False):
        """Complete payloads in data (plus what came before); (payloads, bad frames)."""
        self._buf += data
        out = []
        while len(self._buf) >= self.size:
            n = int.from_bytes(self._buf[: self.size], self.byteorder)
            if len(self._buf) < self.size + n:
                break
            out.append(self._buf[self.size : self.size + n])
            self._buf = self._buf[self.size + n :]
        return out, 0

    def pending(self):
        return len(self._buf)


class TerminatorFraming:
    """Payloads ended by a terminator (a line feed, CR LF, ETX, ...)."""

    def __init__(self, terminator=b"\r\n"):
        self.terminator = terminator
        self._buf = b""

    def encode(self, payload):
        return payload + self.terminator

    def spoil(self, frame):
        return frame[: -len(self.terminator)] + b"\x00" + self.terminator

    def feed(self, data, idle=False):
        self._buf += data
        out = []
        while True:
            at = self._buf.find(self.terminator)
            if at < 0:
                break
            out.append(self._buf[:at])
            self._buf = self._buf[at + len(self.terminator) :]
        return out, 0

    def pending(self):
        return len(self._buf)


class ModbusRtuFraming:
    """Payload + CRC-16 (low byte first); a frame ends with a pause (`idle`), as on the line.
    A frame whose CRC is wrong counts as bad and is not handed on."""

    def __init__(self):
        self._buf = b""

    def encode(self, payload):
        return payload + crc16_modbus(payload).to_bytes(2, "little")

    def spoil(self, frame):
        return frame[:-1] + bytes([frame[-1] ^ 0xFF])

    @staticmethod
    def check(frame):
        return len(frame) >= 3 and crc16_modbus(frame[:-2]) == int.from_bytes(frame[-2:], "little")

    def feed(self, data, idle=False):
        self._buf += data
        if not idle or not self._buf:
            return [], 0
        frame, self._buf = self._buf, b""
        if self.check(frame):
            return [frame[:-2]], 0
        return [], 1

    def pending(self):
        return len(self._buf)


class NfFraming:
    """The 'N' 'f' frame of the pendant and press-line links: head, length (u16), command
    (u16), data, CRC-32 (binascii.crc32) over length, command and data, all big-endian. A
    payload is (command, data); `feed` drops bytes up to the next good frame."""

    HEAD = b"Nf"

    def __init__(self):
        self._buf = b""

    @staticmethod
    def pack(command, data=b""):
        import binascii
        body = len(data).to_bytes(2, "big") + (command & 0xFFFF).to_bytes(2, "big") + data
        return NfFraming.HEAD + body + binascii.crc32(body).to_bytes(4, "big")

    def encode(self, payload):
        command, data = payload
        return self.pack(command, data)

    def spoil(self, frame):
        return frame[:-1] + bytes([frame[-1] ^ 0x5A])

    def feed(self, data, idle=False):
        import binascii
        self._buf += data
        out = []
        while len(self._buf) >= 10:
            if self._buf[:2] != self.HEAD:
                self._buf = self._buf[1:]
                continue
            length = int.from_bytes(self._buf[2:4], "big")
            if len(self._buf) < length + 10:
                break
            body = self._buf[2:6 + length]
            crc = int.from_bytes(self._buf[6 + length:10 + length], "big")
            if binascii.crc32(body) != crc:
                self._buf = self._buf[1:]
                continue
            out.append((int.from_bytes(body[2:4], "big"), body[4:]))
            self._buf = self._buf[10 + length:]
        return out

    def pending(self):
        return len(self._buf)


# --- Transports -----------------------------------------------------------------------------


class TcpServer:
    """Listens on 127.0.0.1 (port 0: one the kernel picks); one client at a time, and a new one
    after a disconnect."""

    def __init__(self, port=0):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(4)
        self._conn = None

    def address(self):
        return self._listener.getsockname()

    def wait_ready(self, stop):
        while not stop.is_set() and self._conn is None:
            r, _, _ = select.select([self._listener], [], [], 0.05)
            if r:
                self._conn, _ = self._listener.accept()
                self._conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self._conn is not None

    def fileno(self):
        return self._conn.fileno()

    def recv(self):
        try:
            return self._conn.recv(4096)
        except OSError:
            return b""

    def send(self, data):
        try:
            self._conn.sendall(data)
        except OSError:
            pass

    def drop(self):
        if self._conn is not None:
            try:
                self._conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._conn.close()
        self._conn = None

    def close(self):
        self.drop()
        self._listener.close()


class TcpClient:
    """Connects to a server (the controller's side listens) and connects again after a
    disconnect, as a device that restarts does."""

    def __init__(self, host, port, retry_s=0.05):
        self._target = (host, port)
        self._retry_s = retry_s
        self._conn = None
        self.connects = 0

    def wait_ready(self, stop):
        while not stop.is_set() and self._conn is None:
            try:
                self._conn = socket.create_connection(self._target, timeout=1.0)
                self._conn.settimeout(None)
                self.connects += 1
            except OSError:
                stop.wait(self._retry_s)
        return self._conn is not None

    fileno = TcpServer.fileno
    recv = TcpServer.recv
    send = TcpServer.send
    drop = TcpServer.drop

    def close(self):
        self.drop()


class PtyPair:
    """Two linked pseudo-terminals made by socat (raw, no echo): the peer uses `peer_path`,
    the side under test opens `device_path`. A serial line has no connection to drop: a
    disconnect there is a silence."""

    def __init__(self, folder=None):
        if shutil.which("socat") is None:
            raise RuntimeError("socat is not installed")
        self._folder = folder or tempfile.mkdtemp(prefix="device-peer-")
        self.device_path = os.path.join(self._folder, "device")
        self.peer_path = os.path.join(self._folder, "peer")
        self._socat = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.device_path, "pty,raw,echo=0,link=" + self.peer_path],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        end = time.monotonic() + 10
        while not (os.path.exists(self.device_path) and os.path.exists(self.peer_path)):
            if time.monotonic() > end or self._socat.poll() is not None:
                self.close()
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.01)
        self._fd = None

    def wait_ready(self, stop):
        if self._fd is None:
            self._fd = os.open(self.peer_path, os.O_RDWR | os.O_NOCTTY)
        return True

    def fileno(self):
        return self._fd

    def recv(self):
        try:
            return os.read(self._fd, 4096)
        except OSError:
            return b""

    def send(self, data):
        os.write(self._fd, data)

    def drop(self):
        pass

    def close(self):
        if self._fd is not None:
            os.close(self._fd)
        self._fd = None
        if self._socat.poll() is None:
            self._socat.terminate()
            try:
                self._socat.wait(5)
            except subprocess.TimeoutExpired:
                self._socat.kill()
                self._socat.wait()


# --- The scripted peer ------------------------------------------------------------------------


class Step:
    """One exchange: the request expected (bytes, a predicate, or None for any), the payload
    replied (None: no reply), a fault for this reply only and a delay before it."""

    def __init__(self, expect=None, reply=None, fault=None, delay_s=0.0):
        if fault is not None and fault not in FAULTS:
            raise ValueError("unknown fault " + repr(fault))
        self.expect = expect
        self.reply = reply
        self.fault = fault
        self.delay_s = delay_s

    def matches(self, request):
        if self.expect is None:
            return True
        if callable(self.expect):
            return bool(self.expect(request))
        return request == self.expect


class DevicePeer:
    """Serves a script of steps over a transport with a framing. After the last step, a
    `responder(request) -> reply or None` answers (if given); otherwise a request is an
    error. `fault` (a switch for every later reply, None for none) overrides the steps'."""

    def __init__(self, transport, framing, script=(), responder=None, idle_s=0.02, seed=1):
        self.transport = transport
        self.framing = framing
        self.script = list(script)
        self.responder = responder
        self.idle_s = idle_s
        self.fault = None
        self.received = []  # every request payload, in order
        self.errors = []  # text of each mismatch or unexpected request
        self.bad_frames = 0  # frames cut by the framing whose check failed
        self.disconnects = 0
        self._random = random.Random(seed)
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = None

    def address(self):
        return self.transport.address()

    def start(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(10)
        self.transport.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def wait_received(self, count, timeout_s=10.0):
        """True once at least count requests have arrived."""
        end = time.monotonic() + timeout_s
        while time.monotonic() < end:
            with self._lock:
                if len(self.received) >= count:
                    return True
            time.sleep(0.01)
        return False

    def _run(self):
        while not self._stop.is_set():
            if not self.transport.wait_ready(self._stop):
                break
            r, _, _ = select.select([self.transport.fileno()], [], [], self.idle_s)
            if r:
                data = self.transport.recv()
                if not data:
                    self.transport.drop()
                    self._stop.wait(0.01)
                    continue
                frames, bad = self.framing.feed(data)
            else:
                frames, bad = self.framing.feed(b"", idle=True)
            with self._lock:
                self.bad_frames += bad
            for request in frames:
                self._answer(request)

    def _answer(self, request):
        with self._lock:
            self.received.append(request)
            step = self.script.pop(0) if self.script else None
        if step is None:
            reply = self.responder(request) if self.responder else None
            if self.responder is None:
                self.errors.append("unexpected request %s" % request.hex())
            step = Step(reply=reply)
        elif not step.matches(request):
            self.errors.append("expected %r, got %s" % (step.expect, request.hex()))
        fault = self.fault or step.fault
        if step.delay_s:
            time.sleep(step.delay_s)
        if fault == SILENCE or (step.reply is None and fault != DISCONNECT):
            return
        if fault == DISCONNECT:
            self.disconnects += 1
            self.transport.drop()
            return
        frame = self.framing.encode(step.reply)
        if fault == GARBAGE:
            frame = bytes(self._random.randrange(256) for _ in range(max(len(frame), 4)))
        elif fault == BAD_CRC:
            frame = self.framing.spoil(frame)
        elif fault == HALF:
            frame = frame[: max(1, len(frame) // 2)]
        self.transport.send(frame)


class ReadFraming:
    """No delimiter at all: each read is one payload (text devices that send bare words with
    pauses between them, such as a camera's trigger and acknowledgement)."""

    def encode(self, payload):
        return payload

    def spoil(self, frame):
        return frame[: max(1, len(frame) - 1)]

    def feed(self, data, idle=False):
        return ([data] if data else []), 0

    def pending(self):
        return 0


class FixedSizeFraming:
    """No delimiter, every frame `size` bytes: whole frames are cut from what arrives, however
    the sender split or joined them."""

    def __init__(self, size):
        self.size = size
        self._buf = b""

    def encode(self, payload):
        return payload

    def spoil(self, frame):
        return frame[: max(1, len(frame) - 1)]

    def feed(self, data, idle=False):
        self._buf += data
        out = []
        while len(self._buf) >= self.size:
            out.append(self._buf[: self.size])
            self._buf = self._buf[self.size :]
        return out, 0

    def pending(self):
        return len(self._buf)


class SplitSendTcpServer(TcpServer):
    """A TcpServer whose every send goes out in two parts with a pause between them, as a
    device that writes a reply in parts."""

    def __init__(self, port=0, pause_s=0.05):
        super().__init__(port)
        self.pause_s = pause_s

    def send(self, data):
        half = max(1, len(data) // 2)
        super().send(data[:half])
        time.sleep(self.pause_s)
        if data[half:]:
            super().send(data[half:])


if __name__ == "__main__":
    import sys

    sys.stdout.write(__doc__)
    sys.stdout.write("\nThis is a library for the tests; a runnable healthy welder is tests/support/welder_peer.py.\n")
