set(BENCH_LIBS pendant)
