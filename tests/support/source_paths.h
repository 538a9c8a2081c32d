#pragma once
// The checkout and the build directory, for tests that read files of the sources or start the
// daemon binary. Compiled into one file of the support library rather than given to every test
// file as a definition: the paths differ between checkouts, and with them in every command line
// no compiled test file could be shared between two checkouts through the compiler cache.
namespace testsupport {
const char* sourceDir();
const char* binaryDir();
}  // namespace testsupport

#define ROBOT_SOURCE_DIR (::testsupport::sourceDir())
#define ROBOT_BINARY_DIR (::testsupport::binaryDir())
