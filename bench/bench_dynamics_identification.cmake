set(BENCH_LIBS dynamics)
