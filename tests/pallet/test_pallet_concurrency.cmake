# A reloading thread, a job thread and a pendant thread share one robot's pallet units.
set(TEST_LIBS pallet)
set(TEST_LABELS concurrency)
