# Starts the daemon binary with a positioner on the simulated bus.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 700)
set(TEST_LABELS concurrency)
