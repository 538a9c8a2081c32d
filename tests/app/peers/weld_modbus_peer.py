#!/usr/bin/python3
"""The welding machine as Modbus RTU slave: holding registers 0-9 read as its status and take
its commands apart.

    weld_modbus_peer.py DEVICE BAUD SLAVE STATUS_FILE COMMAND_FILE [DELAY_FILE]

Each read answers the ten values of STATUS_FILE (a JSON list, zeros while it is missing); each
write is stored in COMMAND_FILE as {"registers": [...], "writes": n, "reads": n}, replaced as a
whole. When DELAY_FILE exists, the next read takes it away and answers only after the seconds
it holds (the requests that come meanwhile wait behind it): a machine that answers late.
"""
import json
import logging
import os
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


class WelderRegisters(ModbusSequentialDataBlock):
    def __init__(self, status_file, command_file, delay_file):
        super().__init__(0, [0] * 10)
        self.status_file = status_file
        self.command_file = command_file
        self.delay_file = delay_file
        self.commands = [0] * 10
        self.writes = 0
        self.reads = 0

    def getValues(self, address, count=1):
        if self.delay_file:
            try:
                with open(self.delay_file, encoding="utf-8") as f:
                    delay = float(f.read())
                os.remove(self.delay_file)
                time.sleep(delay)
            except (OSError, ValueError):
                pass
        try:
            with open(self.status_file, encoding="utf-8") as f:
                status = [int(v) & 0xFFFF for v in json.load(f)][:10]
        except (OSError, ValueError):
            status = []
        status += [0] * (10 - len(status))
        self.reads += 1
        self.dump()
        return status[address : address + count]

    def setValues(self, address, values):
        if not isinstance(values, list):
            values = [values]
        self.commands[address : address + len(values)] = values
        self.writes += 1
        self.dump()

    def dump(self):
        tmp = self.command_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"registers": self.commands, "writes": self.writes, "reads": self.reads}, f)
        os.replace(tmp, self.command_file)


def main():
    device, baud, slave = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    logging.basicConfig(level=logging.ERROR)
    block = WelderRegisters(sys.argv[4], sys.argv[5], sys.argv[6] if len(sys.argv) > 6 else None)
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={slave: store}, single=False)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=baud)


if __name__ == "__main__":
    main()
