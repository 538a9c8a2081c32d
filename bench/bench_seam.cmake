# The seam craft's pendant codes in process, and its sensor link against a Modbus device in
# the same process.
set(BENCH_LIBS seam dispatcher testsupport)
