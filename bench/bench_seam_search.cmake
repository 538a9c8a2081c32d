# SEARCH_CALC in process: the searched-points file read and one calculation per line; the touch
# check task's reaction to the welder's touch sign; the laser dynamic search's reading period
# against the scripted pymodbus sensor of the seam tests.
set(BENCH_LIBS seam testsupport)
