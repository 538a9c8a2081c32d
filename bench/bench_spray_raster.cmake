set(BENCH_LIBS spray interpolation)
