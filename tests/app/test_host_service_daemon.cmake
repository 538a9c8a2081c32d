# Starts the daemon binary with the bus; a Python host computer drives it.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
