set(TEST_LIBS spray)
