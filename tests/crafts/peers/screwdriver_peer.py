#!/usr/bin/python3
"""The electric screwdriver as Modbus slave (unit 1) with its register map.

    screwdriver_peer.py tcp PORT CONTROL_FILE LOG_FILE
    screwdriver_peer.py rtu DEVICE BAUD CONTROL_FILE LOG_FILE

Holding 192 selects a program, 193 takes a command (2 store the image 128-191 into the
program, 3 load the program into the image, 4 store the torque correction of 27) and goes back
to 0; 194 is the status word, 195 the control word (bits 4-6 start an action), 196 the remote
register. Input 48-54 hold the last result. Program 3 is preloaded.

CONTROL_FILE (JSON, read on every request, all keys optional): "stuck" keeps 193 at its
command, "busy" keeps status bit 1 set, "outcome" "good" / "bad" / "never" for tighten and
loosen, "actionMs" (300) until the outcome, "freeDone" reports bit 2 for free rotation,
"resultFlag" (1) the value of input 48 after an action, "exception" refuses every request.
LOG_FILE gets {"writes": [[address, value], ...], "reads": n} after every request.
"""
import json
import logging
import os
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer


class Device:
    def __init__(self, control_file, log_file):
        self.control_file = control_file
        self.log_file = log_file
        self.holding = [0] * 256
        self.inputs = [0] * 64
        self.programs = {}
        image = [0] * 64
        image[1] = 125  # targetTorque 12.5
        image[2] = 0b100001001  # flags: initDetectionAmount, antiLimit, speedAfterSwitch
        image[6] = 250  # torqueHoldTime 2.5
        image[7] = 0xFFE7  # antiLimit -2.5
        image[9] = 23  # addTightenAngle 2.3
        image[14] = 0xFFE2  # rounds 1: -3.0
        image[15] = 300  # speed 1
        image[51] = 77  # freeRotation speed
        self.programs[3] = image
        self.writes = []
        self.reads = 0
        self.action_start = None
        self.action_bits = 0

    def control(self):
        try:
            with open(self.control_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def dump(self):
        tmp = self.log_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"writes": self.writes, "reads": self.reads}, f)
        os.replace(tmp, self.log_file)

    def refresh_status(self):
        c = self.control()
        status = self.holding[194] & ~0xF
        if c.get("busy"):
            status |= 0x2
        if self.action_start is not None:
            elapsed = (time.monotonic() - self.action_start) * 1000
            if elapsed >= c.get("actionMs", 300):
                if self.action_bits & 0x40:
                    if c.get("freeDone"):
                        status |= 0x4
                else:
                    outcome = c.get("outcome", "good")
                    if outcome == "good":
                        status |= 0x1
                    elif outcome == "bad":
                        status |= 0x8
                if status & 0xD and self.inputs[48] == 0:
                    self.inputs[48] = c.get("resultFlag", 1)
                    program = self.holding[195] & 0xF
                    good = status & 0x1
                    self.inputs[49:55] = [program, 52, 118, 1500, 0 if good else 3, 0 if good else 17]
        self.holding[194] = status

    def write(self, address, value):
        self.writes.append([address, value])
        c = self.control()
        self.holding[address] = value
        if address == 193 and value and not c.get("stuck"):
            number = self.holding[192]
            if value == 3:
                self.holding[128:192] = list(self.programs.get(number, [0] * 64))
            elif value == 2:
                self.programs[number] = list(self.holding[128:192])
            self.holding[193] = 0
        elif address == 195:
            bits = value & 0x70
            if bits and self.action_start is None:
                self.action_start = time.monotonic()
                self.action_bits = bits
                self.inputs[48] = 0
            elif not bits:
                self.action_start = None
                self.action_bits = 0
                self.holding[194] &= ~0xD
        self.dump()


class Holding(ModbusSequentialDataBlock):
    def __init__(self, device):
        super().__init__(0, [0] * 256)
        self.device = device

    def validate(self, address, count=1):
        return not self.device.control().get("exception") and 0 <= address and address + count <= 256

    def getValues(self, address, count=1):
        self.device.reads += 1
        self.device.refresh_status()
        self.device.dump()
        return self.device.holding[address : address + count]

    def setValues(self, address, values):
        if not isinstance(values, list):
            values = [values]
        for i, v in enumerate(values):
            self.device.write(address + i, v)


class Inputs(ModbusSequentialDataBlock):
    def __init__(self, device):
        super().__init__(0, [0] * 64)
        self.device = device

    def validate(self, address, count=1):
        return not self.device.control().get("exception") and 0 <= address and address + count <= 64

    def getValues(self, address, count=1):
        self.device.reads += 1
        self.device.dump()
        return self.device.inputs[address : address + count]


def main():
    logging.basicConfig(level=logging.CRITICAL)
    if sys.argv[1] == "tcp":
        control_file, log_file = sys.argv[3], sys.argv[4]
    else:
        control_file, log_file = sys.argv[4], sys.argv[5]
    device = Device(control_file, log_file)
    device.dump()
    store = ModbusSlaveContext(hr=Holding(device), ir=Inputs(device), zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    if sys.argv[1] == "tcp":
        StartTcpServer(context=context, address=("127.0.0.1", int(sys.argv[2])))
    else:
        StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[2], baudrate=int(sys.argv[3]))


if __name__ == "__main__":
    main()
