# A PLC thread writes the slave's registers beside the test thread.
set(TEST_LIBS conveyor remote)
set(TEST_LABELS concurrency)
