#include "foundation/io/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/util/text_util.h"
#include "platform/shell.h"

namespace fileutil {

bool writeAll(int fd, const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

enum class EntryKind { DIRECTORY, REGULAR, OTHER };

struct Entry {
    std::string name;
    EntryKind kind;
};

EntryKind kindOf(const std::string& dir, const struct dirent* e)
{
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {  // some file systems leave the type field empty
        struct stat st;
        const std::string path = dir + "/" + e->d_name;
        if (::lstat(path.c_str(), &st) != 0) return EntryKind::OTHER;
        if (S_ISDIR(st.st_mode)) return EntryKind::DIRECTORY;
        if (S_ISREG(st.st_mode)) return EntryKind::REGULAR;
        return EntryKind::OTHER;
    }
    if (type == DT_DIR) return EntryKind::DIRECTORY;
    if (type == DT_REG) return EntryKind::REGULAR;
    return EntryKind::OTHER;
}

// Lists a directory and closes it before the caller recurses, so deep trees do not hold
// one descriptor per level. False when it cannot be opened.
bool listDirectory(const std::string& dir, std::vector<Entry>& entries)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, kindOf(dir, e)});
    }
    ::closedir(d);
    return true;
}

// True when inner is folder itself or lies below it.
bool isInside(const std::string& inner, const std::string& folder)
{
    // On the heap: two path buffers are 8 KB of a small task's stack.
    const std::unique_ptr<char, decltype(&std::free)> a(::realpath(inner.c_str(), nullptr), &std::free);
    const std::unique_ptr<char, decltype(&std::free)> b(::realpath(folder.c_str(), nullptr), &std::free);
    if (!a || !b) return false;
    const std::string in = a.get();
    std::string base = b.get();
    if (in == base) return true;
    if (base.back() != '/') base += '/';
    return in.compare(0, base.size(), base) == 0;
}

}  // namespace

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyFile(const std::string& source, const std::string& destination)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat srcStat;
    struct stat dstStat;
    if (::fstat(in, &srcStat) != 0) {
        ::close(in);
        return false;
    }
    // Truncating the destination would destroy a source that is the same file.
    if (::stat(destination.c_str(), &dstStat) == 0 && srcStat.st_dev == dstStat.st_dev &&
        srcStat.st_ino == dstStat.st_ino) {
        ::close(in);
        return true;
    }
    const mode_t mode = srcStat.st_mode & 0777;
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // An existing destination keeps no wider mode than the source's.
    bool ok = ::fchmod(out, mode) == 0;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, block, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ::close(out) == 0 && ok;
}

bool directoryCopy(const std::string& source, const std::string& destination)
{
    return directoryCopy(source, destination, nullptr);
}

bool directoryCopy(const std::string& source, const std::string& destination,
                   const std::function<bool(const std::string& name)>& skip)
{
    if (!pathExists(source)) {
        log_i("file", "文件夹复制失败，源目录不存在");
        return false;
    }
    if (!pathExists(destination) && ::mkdir(destination.c_str(), 0755) != 0) {
        log_i("file", "文件夹复制失败，目标路径不存在，创建失败");
        return false;
    }
    std::vector<std::string> pieces;
    if (textutil::splitString(source, pieces, "/") == 0) return false;  // "/" has no name of its own
    const std::string target = destination + "/" + pieces.back();
    // A copy into its own tree would grow without end.
    if (isInside(destination, source)) return false;
    std::vector<Entry> entries;
    if (!listDirectory(source, entries)) return false;
    if (!pathExists(target)) ::mkdir(target.c_str(), 0755);
    for (const Entry& e : entries) {
        const std::string from = source + "/" + e.name;
        if (e.kind == EntryKind::DIRECTORY) {
            if (!directoryCopy(from, target, skip)) return false;
        } else if (e.kind == EntryKind::REGULAR) {
            if (skip && skip(e.name)) continue;
            if (!copyFile(from, target + "/" + e.name)) return false;
        }
    }
    return true;
}

void removeDirectoy(const std::string& path)
{
    struct stat st;
    // lstat: a link is removed as such, never followed out of the tree.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        log_e("startup", "Get directory:%s state error:%s!", path.c_str(), textutil::systemErrorText(errno).c_str());
        return;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
    } else if (S_ISDIR(st.st_mode)) {
        std::vector<Entry> entries;
        listDirectory(path, entries);
        for (const Entry& e : entries) removeDirectoy(path + "/" + e.name);
        ::rmdir(path.c_str());
    } else {
        log_e("startup", "%s : unknow file type!!", path.c_str());
    }
}

int mySystem(const std::string& command) { return sys::shell().run(command); }

}  // namespace fileutil
