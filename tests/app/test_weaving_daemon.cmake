# Starts the daemon binary; three starts with the bus, then seams woven in real time.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
