set(BENCH_LIBS conveyor interpolation)
