set(BENCH_LIBS dispatcher)
