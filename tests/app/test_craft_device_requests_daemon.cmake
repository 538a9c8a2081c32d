# Starts the daemon binary from the sample cell; the screwdriver is a pymodbus child process,
# the silent sensor a listener of the test.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
