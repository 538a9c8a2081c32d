set(BENCH_LIBS io testsupport)
