# The README's teaching lines of tools/pendant.py against the sample cell's daemon.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
