# A job thread reads the sets while the test writes them; TSan checks the lock.
set(TEST_LABELS concurrency)
