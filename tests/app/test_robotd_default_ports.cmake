# Starts the daemon binary on its fixed port 6000 and default log objects.
set(TEST_DAEMON ON)
set(TEST_RESOURCE_LOCK daemon_ports)
set(TEST_LIBS z)
set(TEST_TIMEOUT 180)
