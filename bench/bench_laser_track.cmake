# The laser seam tracker: a path point of absolute mode on the bench robot, its two tasks against the
# scripted sensor of the seam tests, and the bus cycle with an incremental tracker.
set(BENCH_LIBS seam testsupport motion)
