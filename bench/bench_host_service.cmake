set(BENCH_LIBS remote motion pendant)
