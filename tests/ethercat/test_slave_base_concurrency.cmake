# Slave handles written and read from several threads beside the simulated bus cycle.
set(TEST_LABELS concurrency)
