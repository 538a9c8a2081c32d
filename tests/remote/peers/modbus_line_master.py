#!/usr/bin/python3
"""A pymodbus master driven line by line from standard input, for the daemon's teach tests.

    modbus_line_master.py HOST PORT

Commands (register-map addresses, 1-based):
    w ADDR V...      write holding registers          -> "ok" or "error"
    h ADDR N         read holding registers           -> "regs V..." or "error"
    i ADDR N         read input registers             -> "regs V..." or "error"
    q                quit
Between commands the master reads one input register every 50 ms, so that the slave keeps
counting it as a talking master. Prints "connected" once it is connected.
"""
import select
import sys
import time

import modbus_master


def answer(client, words):
    op, addr = words[0], int(words[1]) - 1
    if op == "w":
        rsp = client.write_registers(addr, [int(v) & 0xFFFF for v in words[2:]], slave=1)
        return "error" if rsp.isError() else "ok"
    count = int(words[2])
    if op == "h":
        rsp = client.read_holding_registers(addr, count, slave=1)
    else:
        rsp = client.read_input_registers(addr, count, slave=1)
    return "error" if rsp.isError() else "regs " + " ".join(str(v) for v in rsp.registers)


def main():
    client = modbus_master.connect(sys.argv[1], int(sys.argv[2]), within_s=20)
    if client is None:
        return 1
    print("connected", flush=True)
    # Ends by itself when the test is gone: a closed input or ten minutes at most.
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sys.stdin], [], [], 0.05)
        if not ready:
            client.read_input_registers(0, 1, slave=1)
            continue
        line = sys.stdin.readline()
        words = line.split()
        if not line or (words and words[0] == "q"):
            break
        if words:
            print(answer(client, words), flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
