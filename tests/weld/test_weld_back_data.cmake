# The welded-path record on its own.
set(TEST_LIBS weld)
