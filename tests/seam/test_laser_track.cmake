# The tracker's reading and status tasks run beside the job thread and the bus cycle.
set(TEST_LABELS concurrency)
