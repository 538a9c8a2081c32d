#!/usr/bin/python3
"""Writes (when a value is given) and reads back one holding register over Modbus TCP.

    modbus_register_rw.py HOST PORT ADDRESS [VALUE]

ADDRESS is the protocol (0-based) address. Prints "value N"; retries the connection for up to
10 s, so that a slave that is starting is waited for.
"""
import sys

import modbus_master


def main():
    address = int(sys.argv[3])
    client = modbus_master.connect(sys.argv[1], int(sys.argv[2]))
    if client is None:
        return 1
    if len(sys.argv) > 4 and client.write_register(address, int(sys.argv[4]), slave=1).isError():
        print("write error", flush=True)
        return 1
    rsp = client.read_holding_registers(address, 1, slave=1)
    if rsp.isError():
        print("read error", flush=True)
        return 1
    print("value %d" % rsp.registers[0], flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
