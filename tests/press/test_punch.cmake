set(TEST_LIBS press)
