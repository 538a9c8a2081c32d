#!/usr/bin/python3
"""A pymodbus master that checks a Modbus server holding 2000 holding and 2000 input registers
and no bits (the controller's register image).

    modbus_master_check.py tcp HOST PORT
    modbus_master_check.py rtu DEVICE BAUD SLAVE

The server's input register k (0-based) must hold k + 7 (test set-up). Prints one line per
failed check and exits 1 when any failed, 0 otherwise.
"""
import logging
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.pdu import ExceptionResponse
from pymodbus.register_read_message import ReadWriteMultipleRegistersRequest

failures = []


def check(name, ok):
    if not ok:
        failures.append(name)
        print("FAIL " + name, flush=True)


def exception_code(rsp):
    return rsp.exception_code if isinstance(rsp, ExceptionResponse) else None


def main():
    logging.basicConfig(level=logging.CRITICAL)
    if sys.argv[1] == "tcp":
        client = ModbusTcpClient(sys.argv[2], port=int(sys.argv[3]), timeout=2)
        slave = 1
    else:
        client = ModbusSerialClient(method="rtu", port=sys.argv[2], baudrate=int(sys.argv[3]), timeout=1)
        slave = int(sys.argv[4])
    if not client.connect():
        print("FAIL connect", flush=True)
        return 1

    # FC 16 over the whole holding area in blocks, read back with FC 3.
    for start in range(0, 2000, 100):
        values = [(start + i) * 3 % 65536 for i in range(100)]
        rsp = client.write_registers(start, values, slave=slave)
        check("fc16 at %d" % start, not rsp.isError())
    ok = True
    for start in range(0, 2000, 125):
        rsp = client.read_holding_registers(start, 125, slave=slave)
        ok = ok and not rsp.isError() and rsp.registers == [(start + i) * 3 % 65536 for i in range(125)]
    check("fc3 whole area", ok)

    # FC 4 reads what the controller wrote.
    ok = True
    for start in range(0, 2000, 125):
        rsp = client.read_input_registers(start, 125, slave=slave)
        ok = ok and not rsp.isError() and rsp.registers == [(start + i + 7) % 65536 for i in range(125)]
    check("fc4 whole area", ok)

    # FC 6 at both ends, FC 23 writing and reading in one request.
    check("fc6 first", not client.write_register(0, 0xBEEF, slave=slave).isError())
    check("fc6 last", not client.write_register(1999, 0x1234, slave=slave).isError())
    rsp = client.read_holding_registers(1999, 1, slave=slave)
    check("fc6 read back", not rsp.isError() and rsp.registers == [0x1234])
    req = ReadWriteMultipleRegistersRequest(read_address=1990, read_count=10, write_address=1995,
                                            write_registers=[1, 2, 3, 4, 5], slave=slave)
    rsp = client.execute(req)
    check("fc23", not rsp.isError() and rsp.registers[5:] == [1, 2, 3, 4, 5])

    # No bits, and nothing beyond register 2000: exception 2.
    check("fc1 exc2", exception_code(client.read_coils(0, 1, slave=slave)) == 2)
    check("fc2 exc2", exception_code(client.read_discrete_inputs(0, 1, slave=slave)) == 2)
    check("fc5 exc2", exception_code(client.write_coil(0, True, slave=slave)) == 2)
    check("fc15 exc2", exception_code(client.write_coils(0, [True, False], slave=slave)) == 2)
    check("fc3 at 1995 exc2", exception_code(client.read_holding_registers(1995, 10, slave=slave)) == 2)
    check("fc4 at 1995 exc2", exception_code(client.read_input_registers(1995, 10, slave=slave)) == 2)
    check("fc16 at 1995 exc2", exception_code(client.write_registers(1995, [0] * 10, slave=slave)) == 2)
    client.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
