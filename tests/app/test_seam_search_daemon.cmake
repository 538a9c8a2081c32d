# Starts the daemon binary with the seam craft; the pendant and the EXIO box on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
