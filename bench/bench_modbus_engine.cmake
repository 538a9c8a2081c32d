set(BENCH_LIBS remote)
