set(BENCH_LIBS motion pendant)
