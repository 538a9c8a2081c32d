# Starts the daemon binary from the sample cell with its simulated IO board.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
