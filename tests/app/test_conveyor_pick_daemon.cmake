# Starts the daemon binary; the EXIO box of the IO link listens on its fixed port.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 600)
