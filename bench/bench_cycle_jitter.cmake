set(BENCH_LIBS platform)
