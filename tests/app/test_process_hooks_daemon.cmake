# Starts the test-only daemon with the test craft in every slot.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
