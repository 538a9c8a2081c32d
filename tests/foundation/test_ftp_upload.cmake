# Each case starts its own loopback FTP server; transfers are bounded by 10 s time-outs.
set(TEST_TIMEOUT 60)
