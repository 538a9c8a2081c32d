set(BENCH_LIBS conveyor)
