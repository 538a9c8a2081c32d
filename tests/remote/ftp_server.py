#!/usr/bin/env python3
"""An FTP server on loopback for the upload tests: python3-pyftpdlib.

usage: ftp_server.py ROOT USER PASSWORD LIFETIME_S
Prints "PORT <n>" once listening and serves ROOT (read and write) to USER until LIFETIME_S
seconds have passed.
"""
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    # A refused login is answered at once, within the client's 2 s response time-out.
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    threading.Timer(lifetime, server.close_all).start()
    server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)


if __name__ == "__main__":
    main()
