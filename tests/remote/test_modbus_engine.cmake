# The polling task runs beside the test thread; pymodbus peers run as child processes.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 180)
