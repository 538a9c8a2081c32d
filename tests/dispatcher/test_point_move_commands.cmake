set(TEST_LABELS concurrency)
set(TEST_LIBS z)
