set(TEST_LABELS concurrency)
set(TEST_LIBS z)
# Binds the pendant's fixed command port.
set(TEST_RESOURCE_LOCK daemon_ports)
