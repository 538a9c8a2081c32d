# Starts the daemon binary from the sample cell; several rounds of mode and servo changes.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
