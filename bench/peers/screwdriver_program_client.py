#!/usr/bin/python3
"""The screwdriver's program read as a pymodbus client issues it: program number, command 3,
193 polled until 0, and the three block reads of 128-191.

    screwdriver_program_client.py PORT COUNT

Prints the median microseconds of one read.
"""
import logging
import sys
import time

from pymodbus.client import ModbusTcpClient


def main():
    logging.basicConfig(level=logging.CRITICAL)
    port, count = int(sys.argv[1]), int(sys.argv[2])
    client = ModbusTcpClient("127.0.0.1", port=port)
    client.connect()
    times = []
    for _ in range(count):
        start = time.monotonic()
        client.write_register(192, 3, slave=1)
        client.write_register(193, 3, slave=1)
        while client.read_holding_registers(193, 1, slave=1).registers[0] != 0:
            time.sleep(0.005)
        for first, n in ((128, 32), (160, 16), (176, 16)):
            client.read_holding_registers(first, n, slave=1)
        times.append(time.monotonic() - start)
    client.close()
    times.sort()
    print(times[len(times) // 2] * 1e6)

if __name__ == "__main__":
    main()
