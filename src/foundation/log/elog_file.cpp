/*
 * Appends log bytes to the current file and rotates it, with the one s_file holding names, limits,
 * stream and lock id. elog_file_prepare has to run first, because writes are refused until it has.
 * Each write then checks the directory, the stream and the size, in that order, before it appends.
 * A failed open loses only that write's bytes, since the next write tries to open again.
 */
#include "foundation/log/elog_file.h"

#include "foundation/log/elog_utils.h"
#include "platform/log_shm.h"

#include <json/json.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace {

struct FileState {
    std::string baseName;
    std::string curName;
    long maxSize = 0;
    int maxRotate = 0;
    FILE* fp = nullptr;
    int fd = -1;
    bool prepared = false;
    int lockId = -1;
};

FileState s_file;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Clears fp and fd together, so a second call does nothing and elog_file_sync skips a closed file.
void closeStream()
{
    if (s_file.fp) std::fclose(s_file.fp);
    s_file.fp = nullptr;
    s_file.fd = -1;
}

bool openCurrent()
{
    // Append mode creates a missing file and puts each write at its end, even when another process
    // has appended meanwhile.
    s_file.fp = std::fopen(s_file.curName.c_str(), "a+");
    s_file.fd = s_file.fp ? ::fileno(s_file.fp) : -1;
    // Whatever the umask of the process that opened it.
    if (s_file.fd >= 0) (void)::fchmod(s_file.fd, 0644);
    return s_file.fp != nullptr;
}

// Holds the file lock for one write (or set-up) when the lock could be had.
class FileLockGuard {
public:
    // Without the lock the write still goes ahead; m_held only keeps the destructor from releasing
    // what was not taken.
    FileLockGuard() : m_held(sys::LogShm::takeFileLock(s_file.lockId)) {}
    ~FileLockGuard()
    {
        if (m_held) sys::LogShm::releaseFileLock(s_file.lockId);
    }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;

private:
    bool m_held;
};

std::string numbered(int n) { return s_file.baseName + "." + std::to_string(n); }

// Each older file moves one number up; the current one becomes number 1.
void rotate()
{
    // Highest number first, or a rename would replace a file not yet moved. With maxRotate 3, .1
    // becomes .2 (replacing the old .2), then .0 becomes .1.
    for (int n = s_file.maxRotate - 1; n >= 1; --n) std::rename(numbered(n - 1).c_str(), numbered(n).c_str());
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int elog_file_prepare()
{
    if (s_file.prepared) return 0;
    // Must precede the set-up, which already takes this lock.
    s_file.lockId = sys::logShm().openFileLock();
    elog_file_setup("log/logInfo", "log/logInfo.0", 0x100000, 500);
    s_file.prepared = true;
    return 0;
}

void elog_file_setup(const char* base_name, const char* cur_name, long max_size, int max_rotate)
{
    closeStream();
    FileLockGuard lock;
    s_file.baseName = base_name;
    s_file.curName = cur_name;
    s_file.maxSize = max_size;
    s_file.maxRotate = max_rotate;
    openCurrent();
}

void elog_file_write(const char* log, size_t size)
{
    elog_file_write_unsynced(log, size);
    elog_file_sync();
}

void elog_file_sync()
{
    if (s_file.fd >= 0) ::fsync(s_file.fd);
}

void elog_file_write_unsynced(const char* log, size_t size)
{
    bool init_ok = s_file.prepared;
    if (!ELOG_ASSERT(init_ok) || !ELOG_ASSERT(log)) return;
    FileLockGuard lock;
    std::string dir = directoryOf(s_file.curName);
    if (!dir.empty() && !exists(dir)) ::mkdir(dir.c_str(), 0755);
    // Deleted or moved away by another process, or lost by an earlier failure.
    if (!s_file.fp || s_file.fd < 0 || !exists(s_file.curName)) {
        closeStream();
        if (!openCurrent()) return;
    }
    struct stat st;
    // Only a file already past the limit rotates: at exactly 0x100000 bytes it still takes one
    // more write, whatever its size.
    if (::fstat(s_file.fd, &st) == 0 && st.st_size > s_file.maxSize) {
        rotate();
        FILE* fresh = std::fopen(s_file.curName.c_str(), "a+");
        if (!fresh) {
            // fp stays open, but the negative fd makes the next write close it and open the
            // current file again.
            s_file.fd = -1;
            return;
        }
        // What went to the older file since its last sync must reach the disk as well.
        ::fsync(s_file.fd);
        std::fclose(s_file.fp);
        s_file.fp = fresh;
        s_file.fd = ::fileno(fresh);
        (void)::fchmod(s_file.fd, 0644);
    }
    std::fwrite(log, 1, size, s_file.fp);
    // Empties the stdio buffer, so that the next fstat sees the real size and fsync covers these
    // bytes.
    std::fflush(s_file.fp);
}

void elog_file_deinit()
{
    bool init_ok = s_file.prepared;
    ELOG_ASSERT(init_ok);
    closeStream();
}

void elog_file_reset()
{
    closeStream();
    s_file = FileState{};
}

void getLogFileList(int count, Json::Value& reply)
{
    int listed = 0;
    // Stops at the first gap: with .0, .1 and .3 present, two files are listed.
    for (; listed < count; ++listed) {
        std::string name = "logInfo." + std::to_string(listed);
        if (!exists("log/" + name)) break;
        reply["logfilelist"][listed] = name;
    }
    reply["logfilenum"] = listed;
    reply["absolutepath"] = "log/";
}
