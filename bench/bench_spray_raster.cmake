set(BENCH_LIBS spray)
