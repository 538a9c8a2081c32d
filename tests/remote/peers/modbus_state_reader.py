#!/usr/bin/python3
"""A pymodbus master reading the controller's state registers (default addresses).

    modbus_state_reader.py HOST PORT SECONDS
    modbus_state_reader.py rtu DEVICE BAUD SLAVE SECONDS

Prints "robotSum N", "mode N", "servo A B C D", "run A B C D" once, then one line
"beat MS VALUE" per read of the heartbeat register, every 20 ms for SECONDS seconds.
"""
import logging
import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def main():
    logging.basicConfig(level=logging.CRITICAL)
    if sys.argv[1] == "rtu":
        client = ModbusSerialClient(method="rtu", port=sys.argv[2], baudrate=int(sys.argv[3]), timeout=1)
        slave, seconds = int(sys.argv[4]), float(sys.argv[5])
    else:
        client = ModbusTcpClient(sys.argv[1], port=int(sys.argv[2]), timeout=2)
        slave, seconds = 1, float(sys.argv[3])
    if not client.connect():
        print("no connection", flush=True)
        return 1
    # Input register n is protocol address n - 1.
    start = time.monotonic()
    end = start + seconds
    # The state registers are filled once the controller has answered a first request.
    client.read_input_registers(0, 1, slave=slave)
    time.sleep(0.5)
    rsp = client.read_input_registers(0, 125, slave=slave)
    if rsp.isError():
        print("read error", flush=True)
        return 1
    regs = rsp.registers
    print("robotSum %d" % regs[8])
    print("current %d" % regs[4])
    print("mode %d" % regs[5])
    print("servo %s" % " ".join(str(v) for v in regs[20:24]))
    print("run %s" % " ".join(str(v) for v in regs[50:54]))
    while time.monotonic() < end:
        beat = client.read_input_registers(0, 1, slave=slave)
        if not beat.isError():
            print("beat %d %d" % (int((time.monotonic() - start) * 1000), beat.registers[0]))
        time.sleep(0.02)
    sys.stdout.flush()
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
