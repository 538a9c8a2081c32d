# Starts the daemon binary on the sample cell and kills it many times.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 900)
set(TEST_COST 600)
