# The bus cases run a bus cycle thread beside the test thread.
set(TEST_LABELS concurrency)
