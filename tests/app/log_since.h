#pragma once
// The daemon's log written since a moment, read on as it grows. The log rotates at 1 MiB
// (logInfo.0 becomes logInfo.1, and so on): the file that was current at the moment is found
// again by its inode, and the newer ones follow it. A wait looks every 20 ms: reading every
// file whole each time cost the daemon tests, 16 at once on two cores, a tenth of the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace daemontest {

class LogSince {
public:
    // How many rotations a test's waits may span.
    static constexpr int kFilesLooked = 8;

    // From now on: what logInfo.0 in logDir holds now is left out.
    void mark(const std::string& logDir)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dir = logDir;
        struct stat st {};
        const bool there = ::stat(file(0).c_str(), &st) == 0;
        m_inode = there ? st.st_ino : 0;
        m_offset = there ? st.st_size : 0;
        // Without a current file every file is newer but those already there.
        m_before.clear();
        for (int n = 1; !there && n < kFilesLooked; ++n)
            if (const ino_t inode = inodeOf(n)) m_before.push_back(inode);
        m_text.clear();
        m_parts.clear();
    }

    // Runs look on the text since the mark, brought up to date (under a lock: a test's peer
    // threads read it too). A file read before that stands where it stood, grown at most at the
    // newest, is read on from there; else the whole text is read again.
    template <typename F>
    auto with(F look) -> decltype(look(std::string()))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int from = 0;
        if (m_inode != 0) {
            while (from < kFilesLooked && inodeOf(from) != m_inode) ++from;
            if (from == kFilesLooked) from = 0;
        } else {
            for (int n = 1; n < kFilesLooked; ++n) {
                const ino_t inode = inodeOf(n);
                if (inode != 0 && std::find(m_before.begin(), m_before.end(), inode) == m_before.end()) from = n;
            }
        }
        std::vector<Part> now;
        for (int n = from; n >= 0; --n) {
            struct stat st {};
            if (::stat(file(n).c_str(), &st) == 0) now.push_back({n, st.st_ino, st.st_size});
        }
        bool keeps = m_parts.size() <= now.size();
        for (size_t i = 0; keeps && i < m_parts.size(); ++i) {
            const bool newest = i + 1 == m_parts.size();
            keeps = now[i].inode == m_parts[i].inode &&
                    (newest ? now[i].read >= m_parts[i].read : now[i].read == m_parts[i].read);
        }
        if (!keeps) {
            m_text.clear();
            m_parts.clear();
        }
        for (size_t i = 0; i < now.size(); ++i) {
            const bool known = i < m_parts.size();
            off_t at = known ? m_parts[i].read : (now[i].number == from ? m_offset : 0);
            const int fd = ::open(file(now[i].number).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char buf[65536];
                ssize_t got;
                while ((got = ::pread(fd, buf, sizeof buf, at)) > 0) {
                    m_text.append(buf, static_cast<size_t>(got));
                    at += got;
                }
                ::close(fd);
            }
            if (known)
                m_parts[i].read = at;
            else
                m_parts.push_back({now[i].number, now[i].inode, at});
        }
        return look(static_cast<const std::string&>(m_text));
    }

    std::string text()
    {
        return with([](const std::string& t) { return t; });
    }

private:
    struct Part {
        int number;
        ino_t inode;
        off_t read;  // the offset read up to (the size, for a file just looked at)
    };
    std::string file(int n) const { return m_dir + "/logInfo." + std::to_string(n); }
    ino_t inodeOf(int n) const
    {
        struct stat st {};
        return ::stat(file(n).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    std::mutex m_mutex;
    std::string m_dir;
    ino_t m_inode = 0;
    off_t m_offset = 0;
    std::vector<ino_t> m_before;
    std::string m_text;
    std::vector<Part> m_parts;
};

}  // namespace daemontest
