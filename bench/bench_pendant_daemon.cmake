# Starts the daemon of the same build the way the daemon tests do (their fixture and pendant
# frames), so it needs the test support library; it has a main of its own for the ratios.
set(BENCH_LIBS testsupport platform z)
set(BENCH_DEPENDS robotd)
