# Starts the daemon binary on the sample cell.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 240)
