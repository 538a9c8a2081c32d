set(TEST_LIBS pallet)
