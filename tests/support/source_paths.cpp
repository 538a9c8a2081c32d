/*
 * Wraps two path macros in functions, so callers need no definitions.
 */
#include "source_paths.h"

namespace testsupport {
const char* sourceDir() { return ROBOT_SOURCE_PATH; }
const char* binaryDir() { return ROBOT_BINARY_PATH; }
}  // namespace testsupport
