#!/usr/bin/python3
"""Sends one list of positions to the controller's Modbus slave in one frame, as a PLC does once
robot 1 runs its job.

    modbus_position_list.py HOST PORT COORD [frame=N] V1,V2,V3,V4,V5,V6 [V1,...]

Every position is six values; COORD is the coordinate type of them all; the frame's number is N
(default 1), and the controller ignores a frame that repeats the number of the one before. Waits
(at most 60 s) until robot 1's run state reads 2 (running), then writes the positions into the
list buffer (20 registers each: type, skip flag, six floats low word first), the frame's count,
number and last-frame flag, and last its send flag. Waits (at most 10 s more) until the
controller has taken the frame, which it shows by clearing the send flag. Prints "taken".
"""
import struct
import sys
import time

import modbus_master

WHOLE_FLAG = 1000
PART_FLAG = 1001
PART_NUM = 1002
PACK_NUM = 1003
BUFFER = 1009
RUN_STATE = 50


def float_registers(value):
    low, high = struct.unpack("<HH", struct.pack("<f", value))
    return [low, high]


def main():
    coord = int(sys.argv[3])
    args = sys.argv[4:]
    frame = 1
    if args and args[0].startswith("frame="):
        frame = int(args.pop(0)[len("frame="):])
    positions = [[float(v) for v in text.split(",")] for text in args]
    client = modbus_master.connect(sys.argv[1], int(sys.argv[2]))
    if client is None:
        return 1
    end = time.monotonic() + 60
    while True:
        rsp = client.read_input_registers(RUN_STATE, 1, slave=1)
        if not rsp.isError() and rsp.registers[0] == 2:
            break
        if time.monotonic() > end:
            print("robot not running", flush=True)
            return 1
        time.sleep(0.05)
    end = time.monotonic() + 10
    registers = []
    for values in positions:
        block = [coord, 0]
        for v in values:
            block += float_registers(v)
        registers += block + [0] * (20 - len(block))
    steps = [(BUFFER, registers), (PART_NUM, [len(positions), frame]), (WHOLE_FLAG, [2]), (PART_FLAG, [1])]
    for address, values in steps:
        if client.write_registers(address, values, slave=1).isError():
            print("write error at %d" % address, flush=True)
            return 1
    while time.monotonic() < end:
        rsp = client.read_holding_registers(PART_FLAG, 1, slave=1)
        if not rsp.isError() and rsp.registers[0] == 0:
            print("taken", flush=True)
            client.close()
            return 0
        time.sleep(0.05)
    print("not taken", flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
