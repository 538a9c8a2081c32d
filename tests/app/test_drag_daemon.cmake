# Starts the daemon binary with the bus and a plant that follows torque mode; drags of seconds.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
set(TEST_LABELS concurrency)
