# Starts the daemon binary with the bus; brake checks of several seconds.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
