set(TEST_LIBS dynamics)
