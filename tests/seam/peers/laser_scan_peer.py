#!/usr/bin/python3
"""A laser seam sensor passing over the end of a seam: a pymodbus TCP server (unit 1).

    laser_scan_peer.py PORT RECORD_FILE VALID_READS [INVALID_FIRST [reset]]

Holding registers 16..19 read 1, 0, 1234, 64969 (valid, x 123.4, z -56.7 in 0.1 mm) for the
first VALID_READS seam reads (reads of four registers), and without the valid flag after them.
With INVALID_FIRST, that many seam reads without the valid flag come before the valid ones
(a sensor that reaches the seam's start). With "reset" every register write (a search's start
and its task) begins the count again: each search of a job passes over the seam's end anew.
Each seam read lands in RECORD_FILE as "read N T", T the monotonic clock in seconds when it was
answered; the line "ready" comes once the server starts.
"""
import logging
import sys
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

REGISTERS = 1024


class ScanContext(ModbusSlaveContext):
    def __init__(self, record, valid_reads, invalid_first=0, reset=False, **kwargs):
        super().__init__(**kwargs)
        self._reset = reset
        self._record = record
        self._valid_reads = valid_reads
        self._invalid_first = invalid_first
        self._reads = 0
        self._lock = threading.Lock()

    def setValues(self, fc_as_hex, address, values):
        if self._reset:
            with self._lock:
                self._reads = 0
        super().setValues(fc_as_hex, address, values)

    def getValues(self, fc_as_hex, address, count=1):
        values = list(super().getValues(fc_as_hex, address, count))
        if count == 4:
            with self._lock:
                self._reads += 1
                self._record.write("read %d %.6f\n" % (self._reads, time.monotonic()))
                self._record.flush()
                if self._reads <= self._invalid_first or self._reads > self._invalid_first + self._valid_reads:
                    values[0] = 0
        return values


def main():
    logging.basicConfig(level=logging.CRITICAL)
    port = int(sys.argv[1])
    record = open(sys.argv[2], "a", encoding="ascii")
    registers = [0] * REGISTERS
    registers[16:20] = [1, 0, 1234, 64969]
    invalid_first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    reset = len(sys.argv) > 5 and sys.argv[5] == "reset"
    store = ScanContext(record, int(sys.argv[3]), invalid_first, reset, hr=ModbusSequentialDataBlock(0, registers), zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    threading.Timer(0.5, lambda: (record.write("ready\n"), record.flush())).start()
    StartTcpServer(context=context, address=("127.0.0.1", port))


if __name__ == "__main__":
    main()
