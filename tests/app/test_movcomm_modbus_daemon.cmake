# Starts the daemon binary; pymodbus as the PLC that sends the list MOVCOMM moves through.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
