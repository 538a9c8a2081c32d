# Starts the daemon binary with the seam craft and a scripted laser sensor; the pendant on loopback.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 900)
# A long case: with the other long ones in a program of its own, whose cost starts them early.
set(TEST_LABELS long)
set(TEST_COST 600)
