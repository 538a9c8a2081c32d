#!/usr/bin/python3
"""A 3D mouse on a serial line for the tests: acknowledges the command bytes and streams
the given frames after a start (the last one repeated until a stop). Every byte received is
appended to the log file as two hex digits. Ends after --seconds."""
import argparse
import os
import select
import sys
import termios
import time
import tty

p = argparse.ArgumentParser()
p.add_argument("device")
p.add_argument("log")
p.add_argument("--frames", default="")
p.add_argument("--start-ack", default="ae8d")
p.add_argument("--stop-ack", default="af8d")
p.add_argument("--zero-ack", default="ad8d")
p.add_argument("--repeat-last", action="store_true")
p.add_argument("--seconds", type=float, default=8.0)
a = p.parse_args()

fd = os.open(a.device, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
frames = [bytes.fromhex(f) for f in a.frames.split(",") if f]
streaming = False
sent = 0
end = time.monotonic() + a.seconds
with open(a.log, "a", buffering=1) as log:
    log.write("ready\n")
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.01)
        if r:
            for b in os.read(fd, 64):
                log.write("%02x\n" % b)
                if b == 0xAE:
                    os.write(fd, bytes.fromhex(a.start_ack))
                    streaming = True
                elif b == 0xAF:
                    streaming = False
                    os.write(fd, bytes.fromhex(a.stop_ack))
                elif b == 0xAD:
                    os.write(fd, bytes.fromhex(a.zero_ack))
        elif streaming and frames:
            if sent < len(frames):
                os.write(fd, frames[sent])
                sent += 1
            elif a.repeat_last:
                os.write(fd, frames[-1])
            time.sleep(0.02)
