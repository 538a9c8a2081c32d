# The check task watches for the control's reactivation beside the control task.
set(TEST_LABELS concurrency)
