# One case forks a second writer process.
set(TEST_LABELS concurrency)
