set(BENCH_LIBS interpolation kinematics)
