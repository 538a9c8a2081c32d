# Starts the daemon binary twice in one directory, directly and through scripts/run.sh.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
