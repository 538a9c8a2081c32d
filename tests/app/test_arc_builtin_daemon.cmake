# A job's ARCBUILTIN values through the sample cell's daemon.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
