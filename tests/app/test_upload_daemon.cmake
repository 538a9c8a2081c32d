# Starts the daemon binary with the bus; the upload goes to a python3-pyftpdlib server.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
