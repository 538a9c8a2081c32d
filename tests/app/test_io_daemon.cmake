# Starts the daemon binary, once with the bus.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 600)
set(TEST_LABELS concurrency)
