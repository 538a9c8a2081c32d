#pragma once
// A small tmpfs over a folder of the daemon's directory, so that a test can fill a disk
// without touching the machine's: mounted (root only, else the test skips) and filled by the
// test, unmounted again by the destructor.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace daemontest {

class FullDisk {
public:
    // A tmpfs of sizeKb kilobytes over folder (created when missing).
    bool mount(const std::string& folder, int sizeKb)
    {
        ::mkdir(folder.c_str(), 0755);
        const std::string options = "size=" + std::to_string(sizeKb) + "k";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        m_folder = folder;
        return true;
    }
    // Writes filler into the mount until no byte more fits.
    void fill()
    {
        const int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string block(1024, 'f');
        for (int guard = 0; guard < 1 << 20; ++guard)
            if (::write(fd, block.data(), block.size()) <= 0) break;
        for (int guard = 0; guard < 4096; ++guard)
            if (::write(fd, "f", 1) <= 0) break;
        ::close(fd);
    }
    ~FullDisk()
    {
        if (!m_folder.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
    }

private:
    std::string m_folder;
};

}  // namespace daemontest
