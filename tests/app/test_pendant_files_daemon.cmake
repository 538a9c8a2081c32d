# Starts the daemon binary; it binds the fixed pendant ports.
set(TEST_RESOURCE_LOCK daemon_ports)
set(TEST_TIMEOUT 300)
