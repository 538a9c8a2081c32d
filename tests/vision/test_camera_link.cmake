# Runs the scripted camera (python3) beside the link's threads.
set(TEST_LIBS vision)
set(TEST_LABELS concurrency)
set(TEST_TIMEOUT 180)
