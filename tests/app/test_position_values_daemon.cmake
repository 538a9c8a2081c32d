# Starts the daemon binary.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
