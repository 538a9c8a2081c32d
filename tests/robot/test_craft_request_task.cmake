# The requests run on the task beside the test thread.
set(TEST_LABELS concurrency)
