# Starts the daemon binary, once with the bus.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
