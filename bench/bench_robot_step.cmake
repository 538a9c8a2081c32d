set(BENCH_LIBS motion pendant seam)
