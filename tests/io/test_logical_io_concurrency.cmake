# Digital outputs of one board written from several tasks at once.
set(TEST_LABELS concurrency)
