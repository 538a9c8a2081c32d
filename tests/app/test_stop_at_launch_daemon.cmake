# Starts the daemon binary from the sample cell.
set(TEST_DAEMON ON)
set(TEST_LIBS z kinematics)
set(TEST_TIMEOUT 600)
