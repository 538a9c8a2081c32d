# FTP transfers against a python3-pyftpdlib server on loopback; the upload tasks run for seconds.
set(TEST_TIMEOUT 180)
