set(BENCH_LIBS foundation z)
