# SEARCH_CALC in process: the searched-points file read and one calculation per line; the touch
# check task's reaction to the welder's touch sign.
set(BENCH_LIBS seam testsupport)
