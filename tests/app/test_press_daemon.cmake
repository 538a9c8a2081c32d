# Starts the daemon binary from the sample cell; the press-line ports 7100 and 7101 are fixed.
set(TEST_DAEMON ON)
set(TEST_RESOURCE_LOCK press_line_ports)
set(TEST_TIMEOUT 300)
# One at a time, about five minutes together: started early, they run beside the other daemon
# tests instead of after them.
set(TEST_COST 800)
