set(BENCH_LIBS dispatcher jobs io z)
