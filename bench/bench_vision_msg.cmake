set(BENCH_LIBS vision)
