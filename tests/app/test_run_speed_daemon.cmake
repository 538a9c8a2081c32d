# Starts the daemon binary from the sample cell; it binds the fixed pendant ports.
set(TEST_RESOURCE_LOCK daemon_ports)
set(TEST_LIBS z kinematics)
set(TEST_TIMEOUT 300)
