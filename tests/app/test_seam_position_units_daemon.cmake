# Starts the daemon binary with the seam craft and a scripted laser sensor; the pendant on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 900)
