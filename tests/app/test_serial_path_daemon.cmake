# The weld craft's Modbus RTU link on serial device paths of 40 characters.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
