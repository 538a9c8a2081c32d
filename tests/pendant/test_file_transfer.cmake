set(TEST_LABELS concurrency)
set(TEST_LIBS z)
set(TEST_TIMEOUT 120)
