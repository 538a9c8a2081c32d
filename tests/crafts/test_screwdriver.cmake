# The screwdriver's actions poll the device beside the test thread; pymodbus runs as a child.
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 240)
