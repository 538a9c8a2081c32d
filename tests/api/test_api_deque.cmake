# Runs under TSan too: the deque and the callback slot without a controller around them.
set(TEST_LABELS concurrency)
