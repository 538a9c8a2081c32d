set(BENCH_LIBS seam)
