#!/usr/bin/python3
"""A pymodbus server (unit 1) for the controller's Modbus master.

    modbus_server_peer.py tcp PORT
    modbus_server_peer.py rtu DEVICE BAUD

Coils 0b1011 from address 0, discrete inputs 0b0110, holding registers 100 + k and input
registers 200 + k for k from 0 to 199 (0-based addresses).
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer


def main():
    logging.basicConfig(level=logging.CRITICAL)
    store = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [1, 1, 0, 1] + [0] * 196),
        di=ModbusSequentialDataBlock(0, [0, 1, 1, 0] + [0] * 196),
        hr=ModbusSequentialDataBlock(0, [100 + k for k in range(200)]),
        ir=ModbusSequentialDataBlock(0, [200 + k for k in range(200)]),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: store}, single=False)
    if sys.argv[1] == "tcp":
        StartTcpServer(context=context, address=("127.0.0.1", int(sys.argv[2])))
    else:
        StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[2], baudrate=int(sys.argv[3]))


if __name__ == "__main__":
    main()
