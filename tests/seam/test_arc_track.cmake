set(TEST_LABELS concurrency)
