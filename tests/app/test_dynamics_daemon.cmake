# Starts the daemon binary with the bus; jobs of several seconds with collision pauses.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
