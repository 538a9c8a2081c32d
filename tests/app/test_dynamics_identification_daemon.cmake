# Starts the daemon binary with the bus and the test plant; ten passes of a 10 s trajectory.
# Not among the instrumented runs: each ten-pass case takes minutes in the plain build, and one
# at a time they would hold the sanitized daemon tests' phase for longer than all the others.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 1500)
set(TEST_LIBS dynamics)
# A program of their own (its own cost), not one resource: they may run side by side.
set(TEST_LABELS identification)
# Each ten-pass case takes about six minutes, mostly the arm moving in real time: started first
# and side by side, they run beside the other daemon tests instead of after them.
set(TEST_COST 1000)
