# The jog and tagging runs stream from a device script beside the test thread.
set(TEST_LABELS concurrency)
