# Scans and state changes travel in a bus cycle thread beside the test thread.
set(TEST_LABELS concurrency)
