#!/usr/bin/python3
"""The welding machine of the serial weld link, on a socat pseudo-terminal pair.

    serial_welder.py FOLDER STATUS_FILE RECORD_FILE

The controller opens FOLDER/device. Each read request (registers 4 to 7) is answered from
STATUS_FILE, a JSON object {"current", "voltage10", "status", "mode"} ("mode": "good",
"short", "slave" or "crc"); each write request's payload is kept, the last one in RECORD_FILE
as {"write": hex, "writes": n, "reads": n}. Runs until it is terminated.
"""
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

import device_peer  # noqa: E402

READ_REQUEST = bytes([0x01, 0x04, 0x00, 0x04, 0x00, 0x04])


def main():
    folder, status_file, record_file = sys.argv[1:4]
    state = {"write": "", "writes": 0, "reads": 0}

    def dump():
        tmp = record_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(tmp, record_file)

    def respond(request):
        if request == READ_REQUEST:
            try:
                with open(status_file, encoding="utf-8") as f:
                    status = json.load(f)
            except (OSError, ValueError):
                status = {}
            state["reads"] += 1
            dump()
            mode = status.get("mode", "good")
            current, volts10 = int(status.get("current", 0)), int(status.get("voltage10", 0))
            reply = bytes([0x01, 0x04, 0x08, current >> 8, current & 0xFF, volts10 >> 8, volts10 & 0xFF, 0, 0, 0,
                           int(status.get("status", 0)) & 0xFF])
            if mode == "short":
                return reply[:-1]
            if mode == "slave":
                return bytes([0x02]) + reply[1:]
            return reply
        if len(request) == 15 and request[:7] == bytes([0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08]):
            state["write"] = request.hex()
            state["writes"] += 1
            dump()
            return request[:6]
        return None

    status = {}
    try:
        with open(status_file, encoding="utf-8") as f:
            status = json.load(f)
    except (OSError, ValueError):
        pass
    pair = device_peer.PtyPair(folder)
    peer = device_peer.DevicePeer(pair, device_peer.ModbusRtuFraming(), responder=respond, idle_s=0.002)
    if status.get("crc"):
        peer.fault = device_peer.BAD_CRC
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    with peer:
        done.wait()


if __name__ == "__main__":
    main()
