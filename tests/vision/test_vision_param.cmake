set(TEST_LIBS vision)
