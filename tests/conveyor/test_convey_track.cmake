set(TEST_LIBS conveyor)
