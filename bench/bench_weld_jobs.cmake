# The weld craft beside the bus cycle of bench_robot_step, its IO link on custom inputs, and
# the back-run record against the planner of the same seam.
set(BENCH_LIBS weld motion interpolation)
