# The start-up steps run beside a bus cycle thread.
set(TEST_LABELS concurrency)
