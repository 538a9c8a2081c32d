# Builds its reference frames with zlib's CRC.
set(TEST_LIBS z)
