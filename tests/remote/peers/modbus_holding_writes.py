#!/usr/bin/python3
"""Writes and reads of holding registers over Modbus TCP, one line of result per operation.

    modbus_holding_writes.py HOST PORT OP...

OP is "w:ADDRESS:VALUE" (function 6), "W:ADDRESS:V1,V2,..." (function 16) or "r:ADDRESS:COUNT"
(function 3), protocol (0-based) addresses. Prints per OP "OP ok", "OP exception N" or
"OP values V1 V2 ..."; exits 0 when the slave answered every OP.
"""
import sys

import modbus_master


def main():
    client = modbus_master.connect(sys.argv[1], int(sys.argv[2]))
    if client is None:
        return 1
    for op in sys.argv[3:]:
        kind, address, arg = op.split(":")
        address = int(address)
        if kind == "w":
            rsp = client.write_register(address, int(arg), slave=1)
        elif kind == "W":
            rsp = client.write_registers(address, [int(v) for v in arg.split(",")], slave=1)
        else:
            rsp = client.read_holding_registers(address, int(arg), slave=1)
        if not rsp.isError():
            values = getattr(rsp, "registers", None) if kind == "r" else None
            print("%s %s" % (op, "values " + " ".join(str(v) for v in values) if values is not None else "ok"))
        elif hasattr(rsp, "exception_code"):
            print("%s exception %d" % (op, rsp.exception_code))
        else:
            print("%s no answer" % op, flush=True)
            return 1
    sys.stdout.flush()
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
