set(BENCH_LIBS foundation)
