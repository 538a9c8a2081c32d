set(BENCH_LIBS press)
