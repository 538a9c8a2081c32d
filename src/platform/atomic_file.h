#pragma once
// Replacing a file whole: the new content is written beside it, flushed, and renamed over it,
// so a reader sees the old file or the new one and a failure leaves the old one in place.
#include <sys/types.h>

#include <string>

namespace sys {

// Writes path + ".new" (never through a link), fsyncs it, renames it over path and fsyncs the
// folder; false, with the old file untouched, when any step fails.
bool replaceFile(const std::string& path, const std::string& data, mode_t mode);

}  // namespace sys
