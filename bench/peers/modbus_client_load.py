#!/usr/bin/python3
"""pymodbus's own TCP client as a load: CONNECTIONS processes, each one client connection that
reads 10 holding registers from address 0 of unit 1 (function 3) one request at a time.

    modbus_client_load.py PORT CONNECTIONS SECONDS

Every process connects first (retrying for up to 20 s while the server comes up); the reads
start together and stop after SECONDS, or after 10 000 000 reads per process. Prints one line,
"reads_per_s R", the reads answered over all connections per second from the first start to
the last stop, and exits 0; a connection that fails, or a process that does not end in time,
prints a reason and exits 1.
"""
import logging
import multiprocessing
import sys
import time

from pymodbus.client import ModbusTcpClient

MAX_READS = 10_000_000
CONNECT_SECONDS = 20.0


def connect(port):
    end = time.monotonic() + CONNECT_SECONDS
    while time.monotonic() < end:
        client = ModbusTcpClient("127.0.0.1", port=port, timeout=2)
        if client.connect():
            return client
        client.close()
        time.sleep(0.05)
    return None


def drive(port, seconds, barrier, results):
    # A refused connect while the server comes up is expected, not worth a line.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    client = connect(port)
    try:
        barrier.wait(timeout=CONNECT_SECONDS + 10)
    except multiprocessing.BrokenBarrierError:
        results.put(("fail", "start"))
        return
    if client is None:
        results.put(("fail", "connect"))
        return
    reads = 0
    start = time.monotonic()
    end = start + seconds
    failed = None
    while reads < MAX_READS and time.monotonic() < end:
        rsp = client.read_holding_registers(0, 10, slave=1)
        if rsp.isError() or len(rsp.registers) != 10:
            failed = "answer %r" % (rsp,)
            break
        reads += 1
    stop = time.monotonic()
    client.close()
    results.put(("fail", failed) if failed else ("ok", (reads, start, stop)))


def main():
    port, connections, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    barrier = multiprocessing.Barrier(connections)
    results = multiprocessing.Queue()
    procs = [
        multiprocessing.Process(target=drive, args=(port, seconds, barrier, results), daemon=True)
        for _ in range(connections)
    ]
    for p in procs:
        p.start()
    deadline = time.monotonic() + CONNECT_SECONDS + seconds + 30
    runs = []
    for _ in procs:
        try:
            kind, value = results.get(timeout=max(0.1, deadline - time.monotonic()))
        except Exception:  # queue.Empty: a process hangs
            print("FAIL no result in time", flush=True)
            return 1
        if kind != "ok":
            print("FAIL %s" % value, flush=True)
            return 1
        runs.append(value)
    for p in procs:
        p.join(timeout=5)
    window = max(r[2] for r in runs) - min(r[1] for r in runs)
    print("reads_per_s %.1f" % (sum(r[0] for r in runs) / window), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
