# Starts the daemon binary from the sample cell; the screwdriver is a pymodbus child process.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
