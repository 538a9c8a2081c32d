# Runs beside the command channel's threads.
set(TEST_LABELS concurrency)
set(TEST_LIBS z)
