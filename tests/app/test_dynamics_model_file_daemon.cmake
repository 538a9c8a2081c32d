# Starts the daemon binary with the bus and a plant; one joint move of seconds per case.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
