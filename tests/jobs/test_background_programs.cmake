set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 120)
