set(BENCH_LIBS joblang)
