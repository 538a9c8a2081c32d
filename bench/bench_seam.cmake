# The seam craft's pendant codes in process, and its sensor link against the scripted pymodbus
# sensor of the seam tests.
set(BENCH_LIBS seam dispatcher testsupport)
