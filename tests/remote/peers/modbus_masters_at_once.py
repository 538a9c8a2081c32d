#!/usr/bin/python3
"""Several pymodbus masters on the controller's slave at the same time.

    modbus_masters_at_once.py HOST PORT COUNT ROUNDS

Connects COUNT masters and keeps them all open; then, ROUNDS times, each reads the input
register robotSum (protocol address 8) in turn. Afterwards the first master leaves and a new
one connects and reads it again. Prints "value N" once per read and "rejoined N" for the new
master; exits 0 when every read was answered, else prints the failure and exits 1.
"""
import sys

import modbus_master


def read(client):
    rsp = client.read_input_registers(8, 1, slave=1)
    return None if rsp.isError() else rsp.registers[0]


def main():
    host, port, count, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    clients = []
    for _ in range(count):
        client = modbus_master.connect(host, port)
        if client is None:
            return 1
        clients.append(client)
    for r in range(rounds):
        for k, client in enumerate(clients):
            value = read(client)
            if value is None:
                print("round %d master %d: no answer" % (r, k), flush=True)
                return 1
            print("value %d" % value, flush=True)
    clients[0].close()
    client = modbus_master.connect(host, port)
    if client is None:
        return 1
    value = read(client)
    if value is None:
        print("rejoined master: no answer", flush=True)
        return 1
    print("rejoined %d" % value, flush=True)
    for c in clients[1:] + [client]:
        c.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
