# Starts the daemon binary with the seam craft and scripted tracking sensors; the pendant on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
