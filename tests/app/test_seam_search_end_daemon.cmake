# Starts the daemon binary; the laser sensor is a pymodbus child process on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
