set(BENCH_LIBS pendant testsupport)
