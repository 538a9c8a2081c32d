#!/usr/bin/python3
"""A laser seam sensor on loopback: a pymodbus TCP server (unit 1) that records every write.

    laser_sensor_peer.py PORT RECORD_FILE [PRESETS_JSON]

PRESETS_JSON maps a first holding register (0-based, as text) to its values, e.g.
'{"16": [1, 0, 1234, 64969]}'. Each write lands in RECORD_FILE as one line
"FUNCTION ADDRESS V1,V2,..." and leaves the registers as they are (a sensor's commands do
not change its seam data); the line "ready" follows once the server starts. With the
environment variable LASER_PEER_READS naming a file, every read lands there as one line
"FUNCTION ADDRESS MONOTONIC_NS" (the clock of CLOCK_MONOTONIC).
"""
import json
import logging
import os
import sys
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

REGISTERS = 1024


class RecordingContext(ModbusSlaveContext):
    def __init__(self, record, **kwargs):
        super().__init__(**kwargs)
        self._record = record
        self._lock = threading.Lock()
        reads = os.environ.get("LASER_PEER_READS")
        self._reads = open(reads, "a", encoding="ascii") if reads else None

    def setValues(self, fc_as_hex, address, values):
        with self._lock:
            self._record.write("%d %d %s\n" % (fc_as_hex, address, ",".join(str(v) for v in values)))
            self._record.flush()
        # Writes are commands: the seam data that reads return stays as preset.

    def getValues(self, fc_as_hex, address, count=1):
        if self._reads is not None:
            with self._lock:
                self._reads.write("%d %d %d\n" % (fc_as_hex, address, time.monotonic_ns()))
                self._reads.flush()
        return super().getValues(fc_as_hex, address, count)


def main():
    logging.basicConfig(level=logging.CRITICAL)
    port = int(sys.argv[1])
    record = open(sys.argv[2], "a", encoding="ascii")
    registers = [0] * REGISTERS
    if len(sys.argv) > 3:
        for first, values in json.loads(sys.argv[3]).items():
            for i, v in enumerate(values):
                registers[int(first) + i] = v
    store = RecordingContext(record, hr=ModbusSequentialDataBlock(0, registers), zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    threading.Timer(0.5, lambda: (record.write("ready\n"), record.flush())).start()
    StartTcpServer(context=context, address=("127.0.0.1", port))


if __name__ == "__main__":
    main()
