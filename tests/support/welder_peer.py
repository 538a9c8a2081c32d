#!/usr/bin/python3
"""A healthy AOTAI welding machine on the weld craft's Modbus RTU link, for trying the link by
hand (python3-pymodbus; the other end of a socat pseudo-terminal pair).

    welder_peer.py DEVICE [--baud 115200] [--slave 1] [--fault BITS] [--no-arc]

It serves holding registers 0-9 as the controller reads and writes them (function 3 reads all
ten about every 32 ms, function 16 writes all ten on every change and at least once a second):

  written by the controller (commands)        read by the controller (status)
  0  bit 0 arc on, bit 1 always set            0  bit 0 arc burning (strike done; 0: arc off)
  1  bits 0 gas, 1 wire feed, 2 wire return,   1  bits 0-6 machine fault (any set: message
     4 search mode                                0x633D "焊机发生故障"; a welding job stops)
  4  current setpoint, raw = A / 500 * 65535   4  actual voltage, V = raw * 100 / 65535
  5  voltage trim, raw = (V + 5) / 10 * 65535  5  actual current, A = raw * 1000 / 65535

This machine answers every read, burns the arc while register 0 bit 0 is set (unless --no-arc,
which makes every strike time out), measures the commanded current and 20 V while it burns,
and reports the fault bits given with --fault (0 by default) in register 1: with a fault set a
weld job started against it stops at its ARCON with 0x633D, before any gas or arc, and a pendant
that connects while it lasts is told of it. Each change of the command registers is printed on
standard output.
"""
import argparse
import logging
import sys

try:
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.server import StartSerialServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError:
    sys.exit("welder_peer.py: this Python (%s) has no pymodbus; run it with /usr/bin/python3 and "
             "Debian's python3-pymodbus (scripts/install-deps.sh installs it)" % sys.executable)

REGISTERS = 10


class Welder(ModbusSequentialDataBlock):
    def __init__(self, fault, arc):
        super().__init__(0, [0] * REGISTERS)
        self.fault, self.arc = fault, arc
        self.commands = [0] * REGISTERS

    def status(self):
        burning = self.arc and bool(self.commands[0] & 1)
        regs = [0] * REGISTERS
        regs[0] = 1 if burning else 0
        regs[1] = self.fault & 0x7F
        if burning:
            amperes = self.commands[4] * 500.0 / 65535.0
            regs[4] = int(20.0 / 100.0 * 65535)
            regs[5] = min(65535, int(amperes / 1000.0 * 65535))
        return regs

    def getValues(self, address, count=1):
        return self.status()[address : address + count]

    def setValues(self, address, values):
        if not isinstance(values, list):
            values = [values]
        before = list(self.commands)
        self.commands[address : address + len(values)] = values
        if self.commands != before:
            c = self.commands
            print(
                "arc %d gas %d feed %d return %d search %d current %.1f A trim %.2f V"
                % (c[0] & 1, c[1] & 1, c[1] >> 1 & 1, c[1] >> 2 & 1, c[1] >> 4 & 1,
                   c[4] * 500.0 / 65535.0, c[5] * 10.0 / 65535.0 - 5.0),
                flush=True,
            )


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("device", help="the peer's end of the serial line")
    ap.add_argument("--baud", type=int, default=115200)
    ap.add_argument("--slave", type=int, default=1, help="the link's slaveid")
    ap.add_argument("--fault", type=lambda t: int(t, 0), default=0, help="fault bits of status register 1")
    ap.add_argument("--no-arc", action="store_true", help="never strike")
    opts = ap.parse_args()
    logging.basicConfig(level=logging.ERROR)
    store = ModbusSlaveContext(hr=Welder(opts.fault, not opts.no_arc), zero_mode=True)
    context = ModbusServerContext(slaves={opts.slave: store}, single=False)
    try:
        StartSerialServer(context=context, framer=ModbusRtuFramer, port=opts.device, baudrate=opts.baud)
    except KeyboardInterrupt:
        return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
