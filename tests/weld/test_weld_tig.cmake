# TIG stitching cut into pieces, without the controller.
set(TEST_LIBS weld)
