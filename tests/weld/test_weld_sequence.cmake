# The arc sequences against a scripted link, without the controller.
set(TEST_LIBS weld)
