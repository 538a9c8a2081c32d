#!/usr/bin/python3
"""pymodbus's own serial client reading the 16 discrete inputs of slave 1, as a reference.

    modbus_rtu_client.py DEVICE BAUD COUNT

Prints the seconds the COUNT reads took, after one read that opens the line.
"""
import sys
import time

from pymodbus.client import ModbusSerialClient
from pymodbus.transaction import ModbusRtuFramer


def main():
    device, baud, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    client = ModbusSerialClient(port=device, framer=ModbusRtuFramer, baudrate=baud, timeout=1)
    if not client.connect() or client.read_discrete_inputs(0, 16, slave=1).isError():
        sys.exit(1)
    start = time.monotonic()
    for _ in range(count):
        if client.read_discrete_inputs(0, 16, slave=1).isError():
            sys.exit(1)
    print(f"{time.monotonic() - start:.6f}")
    client.close()


if __name__ == "__main__":
    main()
