"""A scripted text device on loopback for the message channel tests, run as a program:

    python3 msg_peer.py '<json settings>'

Settings: "mode" "server" (the controller connects; port 0 lets the kernel pick, written to
"portFile") or "client" (it connects to "host":"port", retrying); "folder": where the test
drops files "send<N>" (their bytes are sent, then the file goes; other names, such as the
"send<N>.tmp" a file is written as before its rename, are left alone) and "leave" (the connection
is closed; a server then accepts the next one); "logFile": every payload received, one JSON
line each; "stopFile" and "seconds" end it.
"""

import json
import os
import socket
import sys
import time


def main():
    cfg = json.loads(sys.argv[1])
    folder = cfg["folder"]
    end = time.monotonic() + cfg.get("seconds", 120)
    stop_file = cfg.get("stopFile")

    def stopped():
        return time.monotonic() >= end or (stop_file and os.path.exists(stop_file))

    def log(payload):
        with open(cfg["logFile"], "a") as f:
            f.write(json.dumps({"text": payload.decode("latin-1")}) + "\n")

    listener = None
    if cfg.get("mode", "server") == "server":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", cfg.get("port", 0)))
        listener.listen(4)
        listener.settimeout(0.05)
        with open(cfg["portFile"] + ".tmp", "w") as f:
            f.write(str(listener.getsockname()[1]))
        os.rename(cfg["portFile"] + ".tmp", cfg["portFile"])

    conn = None
    while not stopped():
        if conn is None:
            try:
                if listener is not None:
                    conn, _ = listener.accept()
                else:
                    conn = socket.create_connection((cfg.get("host", "127.0.0.1"), cfg["port"]), timeout=0.2)
                conn.settimeout(0.05)
            except OSError:
                conn = None
                time.sleep(0.05)
                continue
        try:
            data = conn.recv(65536)
            if not data:
                conn.close()
                conn = None
                continue
            log(data)
        except socket.timeout:
            pass
        except OSError:
            conn = None
            continue
        if os.path.exists(os.path.join(folder, "leave")):
            os.remove(os.path.join(folder, "leave"))
            conn.close()
            conn = None
            continue
        # "send<N>" only, in the order of N: the test writes each as "send<N>.tmp" and renames it.
        queued = sorted((int(n[4:]), n) for n in os.listdir(folder) if n.startswith("send") and n[4:].isdigit())
        for _, name in queued:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            try:
                conn.sendall(data)
            except OSError:
                pass
            # Gone once its bytes are out: the test takes that for sent.
            os.remove(path)
            # Separate writes: each file is its own read on the other side.
            time.sleep(0.2)
    if conn is not None:
        conn.close()


if __name__ == "__main__":
    main()
