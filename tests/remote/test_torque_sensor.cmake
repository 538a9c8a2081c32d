# A socat pseudo-terminal pair stands in for the sensors' serial line.
set(TEST_LABELS concurrency)
