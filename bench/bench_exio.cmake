set(BENCH_LIBS io)
