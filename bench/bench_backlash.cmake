set(BENCH_LIBS robot)
