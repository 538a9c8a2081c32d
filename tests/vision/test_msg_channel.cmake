# A loopback device beside the channel's own threads.
set(TEST_LIBS vision)
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 180)
