# The polling task and a master thread run beside the test thread.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 120)
