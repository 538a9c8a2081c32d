# Starts the daemon binary once, with the bus welder; the pendant on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
