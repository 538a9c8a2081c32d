/*
 * Stores drag paths as plain text files in one folder and turns sample vectors into that text and
 * back. Each file operation checks the name, opens the folder and then works relative to that
 * descriptor, so a path string is never joined from folder and name. Failures come back as a
 * Result or false, and descriptors held in Fd are closed on every return. Nothing is kept between
 * calls.
 */
#include "dynamics/drag_path_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dragpath {

namespace {

constexpr size_t kMaxNameBytes = 255;

// The folder, never through a link; -1 when missing or not a folder.
int openFolder(bool create)
{
    // A folder that already exists is the normal case, so EEXIST goes on to the open, which then
    // refuses anything that is not a real folder.
    if (create && ::mkdir(FOLDER, 0755) != 0 && errno != EEXIST) return -1;
    return ::open(FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

bool isSafeName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

// "%g" keeps six significant digits, so 12.3456789 is written as "12.3457" and a path read back
// can differ slightly from the samples. Thirteen values give two lines and the thirteenth is
// dropped.
std::string format(const std::vector<double>& values)
{
    std::string out;
    const size_t rows = values.size() / 6;
    char buf[32];
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < 6; ++k) {
            std::snprintf(buf, sizeof buf, "%g\t", values[r * 6 + k]);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

bool parse(const std::string& text, size_t maxValues, std::vector<double>& values)
{
    values.clear();
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
        if (p >= end) return true;
        char* next = nullptr;
        const double v = std::strtod(p, &next);
        // A token must end at whitespace or at the end of the text, so "1.5x" fails as a whole
        // instead of yielding 1.5. The test v != v catches "nan", which strtod accepts. On failure
        // the values read so far stay in the vector.
        if (next == p || (next < end && !(*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')) || v != v ||
            values.size() >= maxValues)
            return false;
        values.push_back(v);
        p = next;
    }
}

Result create(const std::string& name, const std::string& text)
{
    if (!isSafeName(name)) return Result::FAILED;
    const Fd dir(openFolder(true));
    if (dir.get() < 0) return Result::FAILED;
    const Fd file(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return errno == EEXIST ? Result::EXISTS : Result::FAILED;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // The half-written file is removed, otherwise O_EXCL would answer EXISTS when the same
        // name is tried again. Counting a write of 0 bytes as failure keeps the loop from
        // spinning.
        if (n <= 0) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            return Result::FAILED;
        }
        done += static_cast<size_t>(n);
    }
    return Result::OK;
}

Result read(const std::string& name, size_t maxBytes, std::string& text)
{
    text.clear();
    if (!isSafeName(name)) return Result::MISSING;
    const Fd dir(openFolder(false));
    if (dir.get() < 0) return Result::MISSING;
    const Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return errno == ENOENT ? Result::MISSING : Result::FAILED;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Result::FAILED;
    if (static_cast<size_t>(st.st_size) > maxBytes) return Result::FAILED;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result::FAILED;
        if (n == 0) return Result::OK;
        text.append(buf, static_cast<size_t>(n));
        // The size is checked again while reading, because the file may grow after fstat. On
        // FAILED the text may hold part of the content.
        if (text.size() > maxBytes) return Result::FAILED;
    }
}

Result remove(const std::string& name)
{
    if (!isSafeName(name)) return Result::MISSING;
    const Fd dir(openFolder(false));
    if (dir.get() < 0) return Result::MISSING;
    struct stat st {};
    // A folder or link under this name counts as MISSING and is left alone.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return Result::MISSING;
    return ::unlinkat(dir.get(), name.c_str(), 0) == 0 ? Result::OK : Result::FAILED;
}

bool list(std::vector<std::string>& names)
{
    const int fd = openFolder(false);
    if (fd < 0) return false;
    // From here the stream owns fd: closedir closes it, and the explicit close is needed just when
    // fdopendir fails.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace dragpath
