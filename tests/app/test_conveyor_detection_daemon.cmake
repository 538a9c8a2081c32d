# Starts the daemon binary; pymodbus as the PLC of its Modbus slave, a scripted camera.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
