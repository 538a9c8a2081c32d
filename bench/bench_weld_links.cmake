# The weld-machine links in this process; the Modbus one against the welder peer on a socat
# pseudo-terminal pair.
set(BENCH_LIBS weld testsupport)
