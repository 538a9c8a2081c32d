set(TEST_LIBS press)
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 180)
