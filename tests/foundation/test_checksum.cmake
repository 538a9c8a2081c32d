# zlib is the reference peer for crc32.
set(TEST_LIBS z)
