# Each case runs socat for a pseudo-terminal pair of its own.
set(TEST_TIMEOUT 60)
