# Notifications from several threads and SDO transfers beside the bus cycle.
set(TEST_LABELS concurrency)
