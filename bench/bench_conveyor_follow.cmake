set(BENCH_LIBS motion conveyor)
