set(BENCH_LIBS upgrade)
