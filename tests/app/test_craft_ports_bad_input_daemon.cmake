# Starts the daemon binary from the sample cell; the press-line port 7100 is fixed.
set(TEST_DAEMON ON)
set(TEST_RESOURCE_LOCK press_line_ports)
set(TEST_TIMEOUT 300)
set(TEST_LIBS z)
