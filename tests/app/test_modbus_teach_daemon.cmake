# Starts the daemon binary; pymodbus as master of its Modbus slave, driven line by line.
set(TEST_DAEMON ON)
set(TEST_LIBS z)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
