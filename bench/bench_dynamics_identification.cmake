set(BENCH_LIBS dynamics testsupport)
