set(BENCH_LIBS dynamics interpolation)
