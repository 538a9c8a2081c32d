"""A scripted camera on loopback for the vision tests, run as a program:

    python3 camera_peer.py '<json settings>'

Settings: "mode" "server" (the controller connects; "port" 0 lets the kernel pick, a second
server on "portTwo" 0 when "two" is true) or "client" (it connects to "host":"port"); "replies":
the answer to each trigger in turn, the last one repeated (a list of texts is sent as parts, a
pause between them; "" answers nothing; "__DROP__" closes the connection); "trigger" the
trigger text (default "TRG"); "portFile": where the port(s) are written once listening;
"logFile": every payload received, one JSON line each; "seconds": how long it runs.
"""

import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device_peer import DevicePeer, ReadFraming, TcpClient, TcpServer  # noqa: E402


def main():
    cfg = json.loads(sys.argv[1])
    replies = list(cfg.get("replies", []))
    trigger = cfg.get("trigger", "TRG").encode()
    log_lock = threading.Lock()
    state = {"n": 0}

    def log(channel, payload):
        with log_lock, open(cfg["logFile"], "a") as f:
            f.write(json.dumps({"on": channel, "text": payload.decode("latin-1")}) + "\n")

    if cfg.get("mode", "server") == "server":
        first = TcpServer(cfg.get("port", 0))
    else:
        first = TcpClient(cfg.get("host", "127.0.0.1"), cfg["port"])
    second = TcpServer(0) if cfg.get("two") else None

    def answer(request, channel):
        log(channel, request)
        if request != trigger or not replies:
            return None
        reply = replies[min(state["n"], len(replies) - 1)]
        state["n"] += 1
        if reply == "__DROP__":
            first.drop()
            return None
        parts = reply if isinstance(reply, list) else [reply]
        for i, part in enumerate(parts):
            if i:
                time.sleep(cfg.get("partDelay", 0.05))
            if part:
                first.send(part.encode("latin-1"))
        return None

    peers = [DevicePeer(first, ReadFraming(), responder=lambda r: answer(r, 1))]
    if second is not None:
        peers.append(DevicePeer(second, ReadFraming(), responder=lambda r: answer(r, 2)))
    for p in peers:
        p.start()
    if "portFile" in cfg:
        ports = [p.address()[1] for p in (first, second) if isinstance(p, TcpServer)]
        with open(cfg["portFile"] + ".tmp", "w") as f:
            f.write(" ".join(str(p) for p in ports))
        os.rename(cfg["portFile"] + ".tmp", cfg["portFile"])
    end = time.monotonic() + cfg.get("seconds", 60)
    stop_file = cfg.get("stopFile")
    while time.monotonic() < end and not (stop_file and os.path.exists(stop_file)):
        time.sleep(0.05)
    for p in peers:
        p.stop()


if __name__ == "__main__":
    main()
