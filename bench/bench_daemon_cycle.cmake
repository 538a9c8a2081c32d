# Starts the daemon of the same build the way the daemon tests do (their fixture), so it needs
# the test support library.
set(BENCH_LIBS testsupport platform z)
set(BENCH_DEPENDS robotd)
