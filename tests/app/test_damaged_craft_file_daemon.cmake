# Starts the daemon binary on the sample cell, twice per case.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
