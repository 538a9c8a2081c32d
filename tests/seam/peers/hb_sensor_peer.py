#!/usr/bin/python3
"""A self-correcting laser seam sensor on loopback TCP, built on the shared device peer
(tests/support/device_peer.py). It takes the controller's 132-byte commands and answers each
with a 120-byte reply (struct "<", no header).

    hb_sensor_peer.py STATUS_FILE MODE [CORR] [TOOL]

Writes "port N" to STATUS_FILE, then one "recv ..." line per command with its decoded fields.
CORR and TOOL are six comma-separated numbers: the corrected user frame (reply to 31) and the
sensor tool frame (reply to 5), mm and degrees. MODE, optionally "MODE@K" to misbehave from the
K-th command on or "MODE#K" only at the K-th (1-based, resent commands count): "ok"; "silence", "garbage", "disconnect" (the peer's faults);
"split" (each reply in two parts); "cut" (the first 60 bytes of the reply, then the connection
closed); "mismatch" (another command code); "error" (errid -3);
"nan" (non-finite frames); "flood" (each reply replaced by 50 000 replies of another command code).
"""
import math
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import device_peer  # noqa: E402  (the path above)

TO_LASER = struct.Struct("<i6f6f7i52x")
FROM_LASER = struct.Struct("<i6f6fi64x")
assert TO_LASER.size == 132 and FROM_LASER.size == 120


def numbers(text):
    values = [float(v) for v in text.split(",")] if text else []
    return (values + [0.0] * 6)[:6]


class HbSensor:
    def __init__(self, mode, corr, tool, out):
        only = "#" in mode
        self.mode, _, start = mode.partition("#" if only else "@")
        self.start = int(start) if start else 1
        self.only = only
        self.corr = corr
        self.tool = tool
        self.out = out
        self.count = 0
        self.peer = None

    def answer(self, request):
        self.count += 1
        fields = TO_LASER.unpack(request)
        cmd, pos, base, tail = fields[0], fields[1:7], fields[7:13], fields[13:]
        self.out.write(
            "recv cmd=%d pos=%s base=%s part=%d task=%d program=%d point=%d a=%d b=%d c=%d\n"
            % ((cmd, ",".join("%.3f" % v for v in pos), ",".join("%.3f" % v for v in base)) + tuple(tail))
        )
        self.out.flush()
        due = self.count == self.start if self.only else self.count >= self.start
        mode = self.mode if due else "ok"
        faults = {"silence": device_peer.SILENCE, "garbage": device_peer.GARBAGE, "disconnect": device_peer.DISCONNECT}
        self.peer.fault = faults.get(mode)
        corr, tool, errid = self.corr, self.tool, 0
        if mode in ("mismatch", "flood"):
            cmd += 1
        if mode == "error":
            errid = -3
        if mode == "nan":
            corr = tool = [math.nan] * 6
        reply = FROM_LASER.pack(cmd, *corr, *tool, errid)
        if mode == "cut":
            self.peer.transport.send(reply[:60])
            self.peer.transport.drop()
            return None
        return reply * 50000 if mode == "flood" else reply


def main():
    status, mode = sys.argv[1], sys.argv[2]
    corr = numbers(sys.argv[3] if len(sys.argv) > 3 else "")
    tool = numbers(sys.argv[4] if len(sys.argv) > 4 else "")
    with open(status, "w", encoding="utf-8") as out:
        sensor = HbSensor(mode, corr, tool, out)
        server = device_peer.SplitSendTcpServer() if sensor.mode == "split" else device_peer.TcpServer()
        peer = device_peer.DevicePeer(server, device_peer.FixedSizeFraming(TO_LASER.size), responder=sensor.answer)
        sensor.peer = peer
        with peer:
            out.write("port %d\n" % peer.address()[1])
            out.flush()
            while True:
                time.sleep(0.05)


if __name__ == "__main__":
    main()
