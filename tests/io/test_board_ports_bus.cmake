# The master runs its bus cycle task and the start task beside the test thread.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 120)
