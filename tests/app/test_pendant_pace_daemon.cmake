# Starts the daemon binary.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 180)
set(TEST_LABELS concurrency)
