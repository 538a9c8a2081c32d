set(BENCH_LIBS interpolation)
