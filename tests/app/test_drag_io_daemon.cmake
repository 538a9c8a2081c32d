# Starts the daemon binary with the bus and a simulated IO board.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
