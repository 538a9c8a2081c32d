# Starts the daemon binary; three starts with the bus, then seams woven in real time. Not under
# the sanitizers: there a seam's job was stopped part-way.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
