# Starts the daemon binary with the bus and the test plant; ten passes of a 10 s trajectory.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 1500)
set(TEST_LABELS concurrency)
set(TEST_LIBS dynamics)
set(TEST_RESOURCE_LOCK identification)
