set(TEST_LIBS joblang)
