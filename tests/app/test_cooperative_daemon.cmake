# Starts the daemon binary with two robots of the sample cell.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
set(TEST_LABELS concurrency)
