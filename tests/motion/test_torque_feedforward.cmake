# The bus cycle task and the master task run beside the test thread.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 120)
