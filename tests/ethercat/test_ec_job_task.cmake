# The bus cycle task runs beside the test thread.
set(TEST_LABELS concurrency)
