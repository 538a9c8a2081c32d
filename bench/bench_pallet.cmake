set(BENCH_LIBS pallet)
