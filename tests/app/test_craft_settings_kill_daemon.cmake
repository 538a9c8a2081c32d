# Starts the daemon binary on the sample cell and kills it many times.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 900)
# A program of its own with the other long cases: a cost set here holds for every case of its
# program, and the many short daemon cases would otherwise all start before the press line's
# chain of cases that run one at a time.
set(TEST_LABELS long)
set(TEST_COST 600)
