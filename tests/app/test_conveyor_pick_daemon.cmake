# Starts the daemon binary; the EXIO box of the IO link listens on its fixed port.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
# A long case: with the other long ones in a program of its own, whose cost starts them early.
set(TEST_LABELS long)
set(TEST_COST 600)
