/*
 * Keeps a log of changes, one per line, in a current file and an ".old" half, with one mutex
 * around the work on both. append opens the current file on first use and syncs each line before
 * it reports success; lines reads the older half first, so a replay meets changes in the order
 * they were made. A checkpoint calls rotate, saves its data and then calls dropRotated, in that
 * order, since the older half may go only once saved data covers it.
 */
#include "jobs/change_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"

namespace {

void readCompleteLines(const std::string& path, std::vector<std::string>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    size_t start = 0;
    // Only text closed by a line feed counts: "a\n\nb" yields just "a", as the empty line is
    // skipped and "b" has no end yet.
    for (size_t lf = all.find('\n'); lf != std::string::npos; lf = all.find('\n', start)) {
        if (lf > start) out.push_back(all.substr(start, lf - start));
        start = lf + 1;
    }
}

bool pathPresent(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ChangeJournal::ChangeJournal(std::string path) : m_path(std::move(path)), m_oldPath(m_path + ".old") {}

ChangeJournal::~ChangeJournal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

void ChangeJournal::closeLocked()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool ChangeJournal::append(const std::string& line)
{
    if (line.find('\n') != std::string::npos) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) {
        // Asked before the open, because O_CREAT would make the file present either way.
        const bool created = !pathPresent(m_path);
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            log_e("file", "变更记录%s无法打开:%d", m_path.c_str(), errno);
            return false;
        }
        // A new file's name must reach the disk as well as its lines.
        if (created) syncParentFolder(m_path);
    }
    m_fresh = true;
    const std::string record = line + "\n";
    if (!fileutil::writeAll(m_fd, record.data(), record.size()) || ::fdatasync(m_fd) != 0) {
        log_e("file", "变更记录%s写入失败:%d", m_path.c_str(), errno);
        closeLocked();
        return false;
    }
    return true;
}

std::vector<std::string> ChangeJournal::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    readCompleteLines(m_oldPath, out);
    readCompleteLines(m_path, out);
    return out;
}

bool ChangeJournal::hasFresh() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fresh;
}

void ChangeJournal::rotate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fresh = false;
    // A checkpoint half whose save failed stays; the current lines then stay with it.
    if (pathPresent(m_oldPath) || !pathPresent(m_path)) return;
    // An open descriptor follows its file through a rename, so without this close later appends
    // would land in the ".old" half.
    closeLocked();
    if (::rename(m_path.c_str(), m_oldPath.c_str()) == 0) syncParentFolder(m_path);
}

void ChangeJournal::dropRotated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (::unlink(m_oldPath.c_str()) == 0) syncParentFolder(m_path);
}

void ChangeJournal::dropAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
    m_fresh = false;
    bool removed = ::unlink(m_oldPath.c_str()) == 0;
    // unlink stands left of the ||, so the second file is removed whatever became of the first.
    removed = (::unlink(m_path.c_str()) == 0) || removed;
    if (removed) syncParentFolder(m_path);
}
