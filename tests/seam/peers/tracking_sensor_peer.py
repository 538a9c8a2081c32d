#!/usr/bin/python3
"""A laser seam sensor over Modbus TCP for seam tracking, steered while it runs through a control
file, built on the shared device peer (tests/support/device_peer.py).

    tracking_sensor_peer.py STATUS_FILE CONTROL_FILE [PORT]

Listens on PORT of 127.0.0.1 (a free one when left out) and writes "port N" to STATUS_FILE,
then one line per request: "data", "status", "write ADDRESS VALUE" or "read ADDRESS COUNT",
and "open" and "closed" when the controller connects and when its link goes.
The CONTROL_FILE (JSON, read again at every request; missing keys keep their defaults):

    {"x": 100, "z": 30, "valid": 1,      seam reads (registers 16..19): valid, 0, x, z
     "dataSequence": [[1, 20, 0]],        valid, x, z of the first seam reads, in turn
     "data": "ok",                        how seam reads are answered
     "status": ["ok", "exception"],       one entry per status read (registers 1..3), in turn,
     "statusAfter": "ok",                 then this for every later one
     "refuse": [1]}                       registers whose writes are answered with exception 4

An answer is "ok", "exception" (Modbus exception 4), "garbage" (random bytes) or "silence".
"""
import json
import os
import random
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import device_peer  # noqa: E402  (the path above)

DATA_REGISTER = 16
STATUS_REGISTER = 1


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


class Sensor:
    def __init__(self, status, control):
        self._status = open(status, "a", encoding="ascii")
        self._control = control
        self._status_reads = 0
        self._data_reads = 0
        self._random = random.Random(7)

    def note(self, line):
        self._status.write(line + "\n")
        self._status.flush()

    def control(self):
        try:
            with open(self._control, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def frame(self, tid, unit, pdu):
        return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu

    def answer(self, how, tid, unit, fn, pdu):
        if how == "silence":
            return None
        if how == "garbage":
            return bytes(self._random.randrange(256) for _ in range(9))
        if how == "exception":
            return self.frame(tid, unit, bytes([fn | 0x80, 4]))
        return self.frame(tid, unit, pdu)

    def reply(self, request):
        tid, _, _, unit, fn = struct.unpack(">HHHBB", request[:8])
        address, value = struct.unpack(">HH", request[8:12])
        c = self.control()
        if fn == 3:
            count = value
            if address == DATA_REGISTER:
                self.note("data")
                valid, x, z = int(c.get("valid", 1)), int(c.get("x", 0)), int(c.get("z", 0))
                sequence = c.get("dataSequence", [])
                if self._data_reads < len(sequence):
                    valid, x, z = (int(v) for v in sequence[self._data_reads])
                self._data_reads += 1
                values = ([valid, 0, x & 0xFFFF, z & 0xFFFF] + [0] * count)[:count]
                how = c.get("data", "ok")
            else:
                if address == STATUS_REGISTER:
                    self.note("status")
                    sequence = c.get("status", [])
                    how = sequence[self._status_reads] if self._status_reads < len(sequence) else c.get("statusAfter", "ok")
                    self._status_reads += 1
                else:
                    self.note("read %d %d" % (address, count))
                    how = "ok"
                values = [0] * count
            pdu = bytes([fn, 2 * count]) + b"".join(struct.pack(">H", v) for v in values)
            return self.answer(how, tid, unit, fn, pdu)
        self.note("write %d %d" % (address, value))
        how = "exception" if address in c.get("refuse", []) else "ok"
        return self.answer(how, tid, unit, fn, request[7:12])


class NotedServer(device_peer.TcpServer):
    """The server that notes each connection's start and end."""

    def __init__(self, port, note):
        super().__init__(port)
        self._note = note

    def wait_ready(self, stop):
        had = self._conn is not None
        ready = super().wait_ready(stop)
        if ready and not had:
            self._note("open")
        return ready

    def drop(self):
        if self._conn is not None:
            self._note("closed")
        super().drop()


def main():
    status, control = sys.argv[1], sys.argv[2]
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    sensor = Sensor(status, control)
    peer = device_peer.DevicePeer(NotedServer(port, sensor.note), MbapFraming(), responder=sensor.reply)
    with peer:
        sensor.note("port %d" % peer.address()[1])
        while True:
            time.sleep(0.5)


if __name__ == "__main__":
    main()
