set(BENCH_LIBS crafts)
