# A main of its own: the controller it starts prints on both standard streams.
set(BENCH_LIBS dispatcher jobs motion pendant)
