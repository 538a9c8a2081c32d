# Starts the daemon binary, which binds the fixed pendant ports; three starts with the bus.
set(TEST_RESOURCE_LOCK daemon_ports)
set(TEST_LIBS z kinematics)
set(TEST_TIMEOUT 300)
set(TEST_LABELS concurrency)
