# tools/pendant.py creating, opening and changing jobs of the sample cell's daemon.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
