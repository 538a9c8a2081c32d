# Starts the daemon binary with the bus; some fifty refused requests, each waited for.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
