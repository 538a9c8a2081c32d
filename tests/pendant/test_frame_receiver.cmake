# zlib is the reference peer for the frame CRC.
set(TEST_LIBS z)
