# Forked writer processes, threads logging at once, a process killed while it uses the ring.
set(TEST_LABELS concurrency)
