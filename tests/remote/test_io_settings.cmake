# A settings re-load runs beside the trigger scan and the pendant queries.
set(TEST_LABELS concurrency)
