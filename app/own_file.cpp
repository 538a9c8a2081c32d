/*
 * Opens or creates a file and returns its descriptor only if it is a regular file with a single
 * name. The checks run on the open descriptor, so they judge the very file that will be written,
 * even if the name is replaced meanwhile.
 */
#include "app/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int openOwnFile(const char* name, int flags, mode_t mode, std::string& refusal)
{
    // Not a FIFO's open either, which would wait for its other end.
    const int fd = ::open(name, flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) {
        const int error = errno;
        refusal = std::string("robotd: cannot open ") + name + ": " +
                  (error == ELOOP ? std::string("it is a symbolic link; remove it") : std::strerror(error));
        return -1;
    }
    // A hard link passes O_NOFOLLOW, so the link count has to reveal it: 2 means a second name.
    struct stat st {};
    std::string notOwn;
    if (::fstat(fd, &st) != 0)
        notOwn = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        notOwn = "it is not a regular file; remove it";
    else if (st.st_nlink != 1)
        notOwn = "it has another name (a hard link); remove it";
    if (notOwn.empty()) return fd;
    refusal = std::string("robotd: cannot use ") + name + ": " + notOwn;
    ::close(fd);
    return -1;
}
