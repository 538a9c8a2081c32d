# Starts the daemon binary from the sample cell.
set(TEST_DAEMON ON)
set(TEST_LIBS z kinematics)
set(TEST_TIMEOUT 600)
# Long cases (a pause at each moment of a move's launch, continued to the job's end): with the
# other long ones in a program of their own, whose cost starts them early.
set(TEST_LABELS long)
set(TEST_COST 600)
