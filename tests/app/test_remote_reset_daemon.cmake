# Starts the daemon binary from the sample cell, with the simulated IO board.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
