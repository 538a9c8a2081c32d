# Starts the daemon binary, with the simulated bus and IO board.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
