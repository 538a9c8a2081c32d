# Starts the daemon binary on the sample cell; one case floods it with 120,000 frames.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 600)
