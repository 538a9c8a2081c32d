set(BENCH_LIBS kinematics testsupport)
