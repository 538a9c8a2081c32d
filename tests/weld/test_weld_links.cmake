# The weld-machine links; the serial one against a scripted machine on a pseudo-terminal.
set(TEST_LIBS weld)
