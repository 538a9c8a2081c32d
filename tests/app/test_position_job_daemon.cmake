# Starts the daemon binary; one start with the bus.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
