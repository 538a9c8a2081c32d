# A host computer in Python against the service on an ephemeral loopback port.
set(TEST_TIMEOUT 180)
