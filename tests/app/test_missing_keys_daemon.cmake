# Core pendant requests without a required key, through the sample cell's daemon.
set(TEST_DAEMON ON)
set(TEST_TIMEOUT 300)
