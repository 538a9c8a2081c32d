#!/usr/bin/env python3
"""A host computer for the controller's host service, written from the frame layout alone.

usage: host_client.py HOST PORT SCRIPT.json

The script is a list of steps; every step may name a "client" (default "main"):
  {"open": NAME, "udp": bool}              connect a client (the "main" one opens first)
  {"close": NAME}
  {"send": CMD, "data": TEXT-or-JSON, "crc": "bad", "split": [n, ...], "pause": ms}
      one frame; "split" sends it in pieces of those sizes with "pause" ms between them
  {"batch": [{"send": ...}, ...]}          several frames in one write (one datagram)
  {"raw": HEX}                             bytes as they stand
  {"expect": CMD, "timeout": ms}           waits for the next frame with that command
  {"collect": ms}                          every frame that arrives within ms
  {"sleep": ms}
Every received frame is printed as one JSON line {"client", "cmd", "data", "t"}; an expect
that times out prints {"client", "timeout": CMD}. The run is bounded: each wait has its time.
"""
import json
import select
import socket
import struct
import sys
import time
import zlib


def frame(cmd, data, bad_crc=False):
    body = data.encode("utf-8") if isinstance(data, str) else data
    head = struct.pack(">HH", len(body), cmd)
    crc = zlib.crc32(head + body) & 0xFFFFFFFF
    if bad_crc:
        crc ^= 0xA5A5A5A5
    return b"Nf" + head + body + struct.pack(">I", crc)


class Client:
    def __init__(self, name, host, port, udp):
        self.name = name
        self.udp = udp
        self.addr = (host, port)
        self.buf = b""
        if udp:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind(("127.0.0.1", 0))
        else:
            self.sock = socket.create_connection(self.addr, timeout=5)
        self.sock.setblocking(False)

    def write(self, data):
        if self.udp:
            self.sock.sendto(data, self.addr)
        else:
            self.sock.sendall(data)

    def frames(self, wait_s):
        """Frames complete within wait_s seconds (at least one poll)."""
        end = time.monotonic() + wait_s
        out = []
        while True:
            out.extend(self._cut())
            if out:
                return out
            left = end - time.monotonic()
            if left <= 0:
                return out
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                continue
            try:
                chunk = self.sock.recv(65536)
            except BlockingIOError:
                continue
            if not chunk and not self.udp:
                return out
            self.buf += chunk

    def _cut(self):
        out = []
        while len(self.buf) >= 10:
            if self.buf[:2] != b"Nf":
                self.buf = self.buf[1:]
                continue
            length, cmd = struct.unpack(">HH", self.buf[2:6])
            if len(self.buf) < length + 10:
                break
            body = self.buf[6:6 + length]
            self.buf = self.buf[length + 10:]
            out.append((cmd, body))
        return out


def emit(client, cmd, body, t0):
    try:
        data = json.loads(body.decode("utf-8"))
    except ValueError:
        data = body.decode("utf-8", "replace")
    print(json.dumps({"client": client, "cmd": cmd, "data": data, "t": round((time.monotonic() - t0) * 1000.0, 2)},
                     ensure_ascii=False, sort_keys=True), flush=True)


def frame_of(step):
    data = step.get("data", "")
    if not isinstance(data, str):
        data = json.dumps(data)
    return frame(step["send"], data, step.get("crc") == "bad")


def main():
    host, port, script = sys.argv[1], int(sys.argv[2]), json.load(open(sys.argv[3]))
    clients = {}
    pending = {}
    t0 = time.monotonic()
    for step in script:
        name = step.get("client", "main")
        if "open" in step:
            clients[step["open"]] = Client(step["open"], host, port, step.get("udp", False))
            pending[step["open"]] = []
            continue
        if "close" in step:
            clients.pop(step["close"]).sock.close()
            continue
        if "sleep" in step:
            time.sleep(step["sleep"] / 1000.0)
            continue
        c = clients[name]
        if "send" in step:
            data = frame_of(step)
            cuts = step.get("split")
            if not cuts:
                c.write(data)
            else:
                at = 0
                for n in cuts:
                    c.write(data[at:at + n])
                    at += n
                    time.sleep(step.get("pause", 50) / 1000.0)
                if at < len(data):
                    c.write(data[at:])
        elif "batch" in step:
            c.write(b"".join(frame_of(s) for s in step["batch"]))
        elif "raw" in step:
            c.write(bytes.fromhex(step["raw"]))
        elif "expect" in step:
            end = time.monotonic() + step.get("timeout", 2000) / 1000.0
            found = False
            while not found:
                queue = pending[name]
                while queue:
                    cmd, body = queue.pop(0)
                    emit(name, cmd, body, t0)
                    if cmd == step["expect"]:
                        found = True
                        break
                if found:
                    break
                left = end - time.monotonic()
                if left <= 0:
                    break
                pending[name].extend(c.frames(left))
            if not found:
                print(json.dumps({"client": name, "timeout": step["expect"]}), flush=True)
        elif "collect" in step:
            end = time.monotonic() + step["collect"] / 1000.0
            for cmd, body in pending[name]:
                emit(name, cmd, body, t0)
            pending[name] = []
            while time.monotonic() < end:
                for cmd, body in c.frames(end - time.monotonic()):
                    emit(name, cmd, body, t0)
    for c in clients.values():
        c.sock.close()


if __name__ == "__main__":
    main()
