# Replaces the allocator and wraps the lock calls of its program, which the sanitizers'
# own replacements would clash with: a program of its own, built and run without them.
set(TEST_LABELS allocator)
# The real job manager joins the cycle in one case.
set(TEST_LIBS jobs ${CMAKE_DL_LIBS})
