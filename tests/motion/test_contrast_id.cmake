# The bus-start case runs the master task and its bus cycle task beside the test thread.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 120)
