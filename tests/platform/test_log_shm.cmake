# Forks children that share the segment and die holding the file lock.
set(TEST_LABELS concurrency)
