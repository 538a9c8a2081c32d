set(BENCH_LIBS motion)
