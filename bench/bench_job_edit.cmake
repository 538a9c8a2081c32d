set(BENCH_LIBS jobs)
