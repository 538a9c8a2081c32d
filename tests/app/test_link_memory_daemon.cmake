# Starts the daemon binary on the sample cell with loopback peers for its craft links.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
