#!/usr/bin/python3
"""A laser seam sensor over Modbus TCP that misbehaves on request, built on the shared device
peer (tests/support/device_peer.py).

    faulty_sensor_peer.py STATUS_FILE MODE

Listens on a free loopback port and writes "port N" to STATUS_FILE, then "requests N" after
every request. Holding registers read 1, 0, 1234, 64969 from every address. MODE: "ok"
answers properly; "silence", "garbage" and "disconnect" are the peer's faults; "tid" answers
with another transaction id, "exception" with Modbus exception 4, "short" with a reply whose
MBAP length ends after the function code.
"""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import device_peer  # noqa: E402  (the path above)


class MbapFraming:
    """Modbus TCP: a 7-byte MBAP header whose length counts the unit and the PDU."""

    def __init__(self):
        self._buf = b""

    def encode(self, payload):
        return payload

    def spoil(self, frame):
        return frame

    def feed(self, data, idle=False):
        self._buf += data
        frames = []
        while len(self._buf) >= 7:
            length = struct.unpack(">H", self._buf[4:6])[0]
            if len(self._buf) < 6 + length:
                break
            frames.append(self._buf[: 6 + length])
            self._buf = self._buf[6 + length :]
        return frames, 0

    def pending(self):
        return bool(self._buf)


def reply_to(request, mode):
    tid, _, _, unit, fn = struct.unpack(">HHHBB", request[:8])
    if mode == "tid":
        tid = (tid + 1) & 0xFFFF
    if mode == "exception":
        pdu = bytes([fn | 0x80, 4])
    elif fn == 3:
        count = struct.unpack(">H", request[10:12])[0]
        values = ([1, 0, 1234, 64969] * 32)[:count]
        pdu = bytes([fn, 2 * count]) + b"".join(struct.pack(">H", v) for v in values)
    else:
        pdu = request[7:12]
    if mode == "short":
        pdu = pdu[:1]
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu


def main():
    status, mode = sys.argv[1], sys.argv[2]
    faults = {"silence": device_peer.SILENCE, "garbage": device_peer.GARBAGE, "disconnect": device_peer.DISCONNECT}
    peer = device_peer.DevicePeer(
        device_peer.TcpServer(), MbapFraming(), responder=lambda request: reply_to(request, mode)
    )
    peer.fault = faults.get(mode)
    with peer:
        seen = -1
        with open(status, "w", encoding="ascii") as out:
            out.write("port %d\n" % peer.address()[1])
            out.flush()
            while True:
                n = len(peer.received)
                if n != seen:
                    seen = n
                    out.write("requests %d\n" % n)
                    out.flush()
                time.sleep(0.01)


if __name__ == "__main__":
    main()
