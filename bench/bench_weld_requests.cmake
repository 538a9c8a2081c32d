# Starts the daemon of the same build on the sample cell the way the daemon tests do; it has a
# main of its own for the ratio.
set(BENCH_LIBS testsupport platform z)
set(BENCH_DEPENDS robotd)
