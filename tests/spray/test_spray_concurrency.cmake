# Hand operations from the pendant's task racing a job's gun switching on one Spray.
set(TEST_LABELS concurrency)
set(TEST_LIBS spray)
