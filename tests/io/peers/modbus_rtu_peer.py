#!/usr/bin/python3
"""A Modbus RTU slave (address 1) on a serial device, standing in for the serial IO boards.

    modbus_rtu_peer.py DEVICE BAUD [READY_FILE]

Coils 0x00F, discrete inputs 0x800D, holding registers 25000 5000 0 50000 0 0 0 0 (the
analog board's outputs, and the DAC board's read-back in registers 2 and 3), input registers
0, 5000, ..., 35000. READY_FILE, when given, is created once the slave is about to serve: the
imports alone take seconds on a loaded machine.
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


def bits(value, count=16):
    return [(value >> i) & 1 for i in range(count)]


def main():
    device, baud = sys.argv[1], int(sys.argv[2])
    logging.basicConfig(level=logging.ERROR)
    store = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, bits(0x800D)),
        co=ModbusSequentialDataBlock(0, bits(0x000F)),
        hr=ModbusSequentialDataBlock(0, [25000, 5000, 0, 50000, 0, 0, 0, 0]),
        ir=ModbusSequentialDataBlock(0, [i * 5000 for i in range(8)]),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: store}, single=False)
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w", encoding="ascii"):
            pass
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=baud)


if __name__ == "__main__":
    main()
