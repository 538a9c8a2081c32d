"""A neighbouring press-line controller, scripted: the machine before the controller under
test (it connects to the robot's server port) or the machine after it (it listens where the
robot's client connects). It speaks 'N' 'f' frames, answers heartbeats until told to fall
silent, and writes one JSON line per thing it saw to its output file.

    python3 press_line_peer.py '{"role": "prev", "port": 7100, "out": "/tmp/x", ...}'

A "next" peer listens again when its link closes, as a controller's server does: the robot
reconnects after a break (a heartbeat it found unanswered while this process was held back on a
loaded machine). The peer ends with the test that started it.

Keys: role "prev" or "next"; port; out; seconds (whole run at most, default 60); parent: the
test's pid, whose end ends the run; send: a list of {"type": n, "data": text} or {"raw": hex}
sent once the link is up (after the numbering); silentAfter: seconds after which heartbeats are
no longer answered; end (next role): the "end" of its numbering answer; stopFile: the run ends
when it appears; triggerFile and onTrigger: the frames (as in send) sent once when that file
appears; answers: {"<type>": frames (as in send)} sent in one write each time a frame of that
type arrives.
"""

import json
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from device_peer import NfFraming  # noqa: E402

VERSION = "3.7.120.10.0"


def listen(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    return listener


def main():
    cfg = json.loads(sys.argv[1])
    out = open(cfg["out"], "a", buffering=1)

    def note(**kw):
        kw["t"] = round(time.monotonic() - start, 3)
        out.write(json.dumps(kw, sort_keys=True) + "\n")

    start = time.monotonic()
    deadline = start + cfg.get("seconds", 60)
    # The test's own pid: a peer that starts after its test has ended ends at once too.
    parent = cfg.get("parent", os.getppid())

    def running():
        # A test that ended without stopping its peer (killed, or ended on a failure) ends it too.
        return time.monotonic() < deadline and os.getppid() == parent

    stop_file = cfg.get("stopFile", "")
    conn = None
    listener = None
    if cfg["role"] == "prev":
        while conn is None and running():
            try:
                conn = socket.create_connection(("127.0.0.1", cfg["port"]), timeout=1.0)
            except OSError:
                time.sleep(0.05)
        if conn is None:
            note(event="noConnection")
            return
    else:
        listener = listen(cfg["port"])
        note(event="listening")
    sent = False
    triggered = False
    silent_after = cfg.get("silentAfter")
    numbered = False
    framing = NfFraming()

    def connected(c):
        c.settimeout(None)
        note(event="connected")
        if cfg["role"] == "prev":
            hello = {"param": {"id": cfg.get("id", 1), "ver": cfg.get("ver", VERSION)}, "target": 0}
            c.sendall(framing.pack(2, json.dumps(hello, separators=(",", ":")).encode()))

    if conn is not None:
        connected(conn)
    while running():
        if stop_file and os.path.exists(stop_file):
            break
        if conn is None:
            # The next machine's server: one link at a time, listening again after a break.
            r, _, _ = select.select([listener], [], [], 0.05)
            if r:
                conn, _ = listener.accept()
                listener.close()
                listener = None
                framing = NfFraming()
                connected(conn)
            continue
        try:
            r, _, _ = select.select([conn], [], [], 0.02)
            if r:
                data = conn.recv(4096)
                if not data:
                    raise ConnectionResetError
                for command, body in framing.feed(data):
                    quiet = silent_after is not None and time.monotonic() - start > silent_after
                    if command in (0, 1):
                        if not quiet:
                            conn.sendall(framing.pack(command))
                        continue
                    note(event="frame", type=command, data=body.decode("utf-8", "replace"))
                    # The answers to one frame go out in one write, as one controller's replies
                    # to a question may arrive together.
                    answer = b"".join(framing.pack(item["type"], item.get("data", "").encode())
                                      for item in cfg.get("answers", {}).get(str(command), []))
                    if answer:
                        conn.sendall(answer)
                    if command == 2:
                        numbered = True
                        if cfg["role"] == "next":
                            ans = {"param": {"end": cfg.get("end", True), "id": cfg.get("id", 2),
                                             "ver": cfg.get("ver", VERSION)}, "target": 1}
                            conn.sendall(framing.pack(2, json.dumps(ans, separators=(",", ":")).encode()))
            trigger = cfg.get("triggerFile", "")
            if trigger and not triggered and os.path.exists(trigger):
                triggered = True
                for item in cfg.get("onTrigger", []):
                    conn.sendall(framing.pack(item["type"], item.get("data", "").encode()))
                note(event="triggered")
            if numbered and not sent:
                sent = True
                for item in cfg.get("send", []):
                    if "raw" in item:
                        conn.sendall(bytes.fromhex(item["raw"]))
                    elif "noise" in item:
                        # Without the head's first byte: a head in the noise would claim the
                        # frames after it as its own, to be dropped with its bad checksum, and
                        # which of them the controller saw would be down to chance.
                        noise = os.urandom(item["noise"])
                        conn.sendall(noise.replace(NfFraming.HEAD[:1], b"\x00"))
                    else:
                        conn.sendall(framing.pack(item["type"], item.get("data", "").encode()))
                    time.sleep(0.02)
                note(event="sent")
        except OSError:
            note(event="closed")
            conn.close()
            conn = None
            if cfg["role"] == "prev":
                return
            listener = listen(cfg["port"])
    note(event="end")
    if conn is not None:
        conn.close()


if __name__ == "__main__":
    main()
