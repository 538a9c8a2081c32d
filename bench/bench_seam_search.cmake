# SEARCH_CALC in process: the searched-points file read and one calculation per line.
set(BENCH_LIBS seam testsupport)
