"""The test peers' Modbus TCP master link to the controller's slave."""
import logging
import time

from pymodbus.client import ModbusTcpClient


def connect(host, port, within_s=10):
    """The connected client; None, with "no connection" printed, when the slave did not take the
    connection within within_s seconds (a slave that is starting is waited for)."""
    logging.basicConfig(level=logging.CRITICAL)
    client = ModbusTcpClient(host, port=port, timeout=2)
    end = time.monotonic() + within_s
    while not client.connect():
        if time.monotonic() > end:
            print("no connection", flush=True)
            return None
        time.sleep(0.2)
    return client
