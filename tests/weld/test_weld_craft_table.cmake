# The craft table read by a job while a pendant request writes it.
set(TEST_LIBS weld)
set(TEST_LABELS concurrency)
