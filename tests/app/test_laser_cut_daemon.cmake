# Starts the daemon binary with the bus; cuts of a few seconds each.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
