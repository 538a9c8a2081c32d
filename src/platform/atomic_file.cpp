/*
 * Puts new content in place by building it in a sibling file and renaming that only once it is
 * complete and flushed.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

bool replaceFile(const std::string& path, const std::string& data, mode_t mode)
{
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    // A short write resumes at done; empty data skips the loop and yields an empty file.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The umask can trim open's mode and a leftover temp file keeps its old one, hence fchmod.
    const bool ok = done == data.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    // The rename already took effect, so a failure here leaves the result true.
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace sys
